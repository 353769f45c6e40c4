#include "protocol/cat_frame.hpp"

#include "protocol/bcd.hpp"
#include "protocol/decimal_entry.hpp"

namespace catdeck {

CatFrame frame_for(RigCommand command) {
  const RigCommandInfo& info = rig_command_info(command);
  return CatFrame{{info.p1, 0, 0, 0, info.opcode}};
}

FrequencyFrame frame_for_frequency(std::string_view text, FrequencyUnit unit) {
  const auto entry = parse_decimal_entry(text);
  if (!entry) return {FrequencyError::NotANumber, {}};
  if (*entry < 0) return {FrequencyError::OutOfRange, {}};

  // 64 bits: a kHz entry times 100 does not fit 32.
  const std::int64_t value = *entry;
  const std::int64_t steps = unit == FrequencyUnit::kHz ? value * 100 : value / 10;
  if (steps > kMaxFrequencySteps) return {FrequencyError::OutOfRange, {}};

  return {FrequencyError::None, frequency_frame(static_cast<std::uint32_t>(steps))};
}

CatFrame frequency_frame(std::uint32_t steps) {
  CatFrame frame;
  to_bcd_be(frame.bytes.data(), steps, 8);
  frame.bytes[4] = kOpSetFrequency;
  return frame;
}

}  // namespace catdeck
