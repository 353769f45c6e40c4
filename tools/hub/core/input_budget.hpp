#pragma once

// The network clients' input read and not yet carried out: each client's, as its session last
// told, and all of them together, kept up to date a client at a time and never summed anew; and,
// once all together hold more than the hub keeps, which clients to end: those holding the most,
// the longest idle first among equals, until three quarters of it are left, so that no client's
// input ever stops the hub reading another's. Plain C++ without I/O.

#include "tools/hub/core/exchange.hpp"

#include <cstddef>
#include <map>
#include <vector>

namespace catdeck::hub {

class InputBudget {
 public:
  // `most`: what all clients together may hold.
  explicit InputBudget(std::size_t most) : most_(most) {}

  // The client holds `bytes` now; it last sent something at `lastByteAt`.
  void hold(ClientId id, std::size_t bytes, Millis lastByteAt);
  std::size_t held(ClientId id) const;
  std::size_t total() const { return total_; }
  bool over() const { return total_ > most_; }
  // Past the budget, the clients to end, in order, to bring it down to three quarters: it looks
  // over every client holding input, but is asked only once a quarter of the budget came in
  // since it last was.
  std::vector<ClientId> toEnd() const;

 private:
  struct Holder {
    std::size_t bytes = 0;
    Millis lastByteAt = 0;
  };
  std::size_t most_;
  std::size_t total_ = 0;
  std::map<ClientId, Holder> holders_;  // only those holding anything
};

}  // namespace catdeck::hub
