// The virtual radio fed arbitrary byte streams at arbitrary times: it must never crash, its state
// must stay valid after every frame, every event must give a line and carry the state it left,
// answers must have the sizes clients expect, and every byte must be a frame's, a dropped
// partial frame's, or still pending.

#include "tools/sim/virtual_radio.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The answer a frame may get: the read's own size, or with --ack one byte for anything else.
bool answerFits(const catdeck::sim::RadioEvent& event, bool ack) {
  const std::size_t size = event.answer.size();
  if (size == 0) return true;
  const auto expected = catdeck::answer_size(event.bytes.back());
  if (expected.most > 0) return size >= expected.least && size <= expected.most;
  return ack && size == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks --ack, the model and how the stream is cut into reads; the second the
  // time between reads, 0 to 510 ms, so that both sides of the 200 ms gap come up.
  catdeck::sim::RadioOptions options;
  options.ack = (data[0] & 0x80) != 0;
  const std::size_t model = (data[0] >> 4) & 0x07u;  // 1 to 4 a model, else every model
  if (model >= 1 && model <= catdeck::kModels.size())
    options.model = catdeck::kModels[model - 1].model;
  const std::size_t chunk = (data[0] & 0x0F) + 1u;
  const auto step = std::chrono::milliseconds(data[1] * 2);
  data += 2;
  size -= 2;

  catdeck::sim::VirtualRadio radio(options);
  catdeck::sim::Micros now{};
  std::size_t framed = 0;
  for (std::size_t offset = 0; offset < size; offset += chunk, now += step) {
    const std::size_t n = size - offset < chunk ? size - offset : chunk;
    for (const auto& event : radio.feed(data + offset, n, now)) {
      check(!event.text.empty() && !event.command.empty());
      check(catdeck::sim::is_valid(event.state));
      check(!catdeck::sim::to_json(event).empty());
      if (event.kind == catdeck::sim::RadioEvent::Kind::Frame) {
        check(event.bytes.size() == catdeck::CatFrame::size);
        check(answerFits(event, options.ack));
      } else {
        check(!event.bytes.empty() && event.bytes.size() < catdeck::CatFrame::size);
        check(event.answer.empty());
      }
      framed += event.bytes.size();
    }
    check(catdeck::sim::is_valid(radio.state()));
  }
  check(framed + radio.pending() == size);
  return 0;
}
