// The virtual radio fed arbitrary byte streams: it must never crash, its state must stay valid
// after every frame, and every frame must give a line.

#include "tools/sim/virtual_radio.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks --ack and how the stream is cut into reads.
  catdeck::sim::VirtualRadio radio((data[0] & 0x80) != 0);
  const std::size_t chunk = (data[0] & 0x0F) + 1u;
  ++data;
  --size;
  std::size_t frames = 0;
  for (std::size_t offset = 0; offset < size; offset += chunk) {
    const std::size_t n = size - offset < chunk ? size - offset : chunk;
    for (const auto& event : radio.feed(data + offset, n)) {
      ++frames;
      if (event.text.empty() || event.command.empty()) std::abort();
      if (event.answer.size() > 5) std::abort();
      if (catdeck::sim::to_json(event, radio.state()).empty()) std::abort();
    }
    if (!catdeck::sim::is_valid(radio.state())) std::abort();
  }
  if (frames != size / catdeck::CatFrame::size || radio.pending() != size % catdeck::CatFrame::size)
    std::abort();
  return 0;
}
