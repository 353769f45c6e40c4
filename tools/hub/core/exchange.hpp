#pragma once

// The hub's clock, its clients' ids, and one exchange on the radio's line: a frame, who waits
// for its answer, and where it stands.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace catdeck::hub {

using Millis = std::int64_t;  // a monotonic clock, in milliseconds
using ClientId = int;

struct Exchange {
  CatFrame frame;
  AnswerSize size;
  ClientId origin = 0;        // 0: the hub itself
  std::vector<ClientId> cat;  // virtual ports that get the answer's bytes
  std::vector<ClientId> net;  // network clients whose operation waits for it
  bool holds = false;         // part of a sequence no other client's frame may enter
  bool queued = false;        // in its client's queue
  bool dead = false;          // a queued read nobody waits for any more: not sent
  bool ahead = false;         // a client's read let ahead of the turns, in the first lane
  Millis queuedAt = 0;
  Millis startedAt = 0;  // written to the radio
  Millis sentAt = 0;     // left the port: the radio's time counts from here
  Millis deadline = 0;
  std::vector<std::uint8_t> answer;

  bool isRead() const { return size.most > 0; }
  bool unwanted() const { return cat.empty() && net.empty(); }
  // Goes out whatever the hub believes of the radio, and never fails for waiting.
  bool always() const { return goes_always(frame.opcode()); }
  static bool goes_always(std::uint8_t op) {
    return op == kOpPttOff || op == kOpPowerOff || op == kOpPowerOn || op == kWakeUpByte;
  }
};
using ExchangePtr = std::shared_ptr<Exchange>;

}  // namespace catdeck::hub
