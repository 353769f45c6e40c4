#pragma once

// Five-byte CAT frames out of what one virtual port's program wrote, as the radio frames them: a
// frame whose bytes the hub saw more than the radio's frame gap apart is dropped, never joined
// to the next. The gap is judged by what the hub saw: bytes that were waiting while it was busy
// are no gap, however late it read them, and neither is the time the port's writer was held. A
// partial frame goes only once the port has been found empty and still empty more than the gap
// later. After two programs' bytes met on one port, nothing makes a frame until such a gap.
// Plain C++ without I/O.

#include "protocol/cat_frame.hpp"
#include "tools/hub/core/exchange.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace catdeck::hub {

class CatFramer {
 public:
  // Bytes read from the port: the frames they complete, in order. Dropped while resyncing.
  std::vector<CatFrame> take(const std::uint8_t* data, std::size_t size);
  // The port was found empty at `now`. Returns the size of the partial frame dropped, once the
  // port has been empty longer than the gap (0: none dropped).
  std::size_t empty(Millis now);
  // The port is not read meanwhile (its writers wait): no gap runs.
  void notRead() { emptySince_.reset(); }
  // Two programs' bytes met: the partial frame is dropped (its size returned), and bytes are
  // dropped until a gap.
  std::size_t resync();
  // The port closed: the partial frame is dropped; its size.
  std::size_t close() { return dropPartial(); }

  std::size_t partial() const { return partial_.size(); }
  bool resyncing() const { return resyncing_; }
  // When the port is to be looked at again: once it could have been empty past the gap, while a
  // partial frame or a resync waits on that.
  std::optional<Millis> lookAgainAt() const;

 private:
  std::size_t dropPartial();

  std::vector<std::uint8_t> partial_;
  std::optional<Millis> emptySince_;
  bool resyncing_ = false;
};

}  // namespace catdeck::hub
