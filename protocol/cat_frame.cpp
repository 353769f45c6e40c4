#include "protocol/cat_frame.hpp"

#include "protocol/bcd.hpp"
#include "protocol/decimal_entry.hpp"

namespace catdeck {
namespace {

// A frame whose P1 P2 and P3 P4 both carry `value` as four BCD digits.
CatFrame twiceFourDigits(std::uint32_t value, std::uint8_t opcode) {
  CatFrame frame;
  to_bcd_be(frame.bytes.data(), value, 4);
  to_bcd_be(frame.bytes.data() + 2, value, 4);
  frame.bytes[4] = opcode;
  return frame;
}

}  // namespace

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

std::optional<CatFrame> clarifier_offset_frame(std::int64_t hz) {
  if (hz < -kMaxClarifierOffsetHz || hz > kMaxClarifierOffsetHz) return std::nullopt;
  CatFrame frame;
  frame.bytes[0] = hz < 0 ? kClarifierMinus : 0;
  to_bcd_be(frame.bytes.data() + 2, static_cast<std::uint32_t>((hz < 0 ? -hz : hz) / 10), 4);
  frame.bytes[4] = kOpClarifierOffset;
  return frame;
}

std::optional<CatFrame> repeater_offset_frame(std::int64_t hz) {
  if (hz < 0 || hz > kMaxRepeaterOffsetHz) return std::nullopt;
  CatFrame frame;
  to_bcd_be(frame.bytes.data(), static_cast<std::uint32_t>(hz / 10), 8);
  frame.bytes[4] = kOpRepeaterOffset;
  return frame;
}

std::optional<CatFrame> ctcss_tone_frame(std::uint32_t tenths) {
  if (!is_ctcss_tone(tenths)) return std::nullopt;
  return twiceFourDigits(tenths, kOpCtcssTone);
}

std::optional<CatFrame> dcs_code_frame(std::uint32_t code) {
  if (!is_dcs_code(code)) return std::nullopt;
  return twiceFourDigits(code, kOpDcsCode);
}

std::optional<std::int32_t> clarifier_offset_of(const CatFrame& frame) {
  if (frame.opcode() != kOpClarifierOffset) return std::nullopt;
  const auto steps = from_bcd_be(frame.bytes.data() + 2, 4);
  if (!steps) return std::nullopt;
  const auto hz = static_cast<std::int32_t>(*steps * 10);
  return frame.bytes[0] == 0 ? hz : -hz;
}

std::optional<std::uint32_t> repeater_offset_of(const CatFrame& frame) {
  if (frame.opcode() != kOpRepeaterOffset) return std::nullopt;
  const auto steps = from_bcd_be(frame.bytes.data(), 8);
  if (!steps) return std::nullopt;
  return *steps * 10;
}

std::optional<std::uint32_t> ctcss_tone_of(const CatFrame& frame) {
  if (frame.opcode() != kOpCtcssTone) return std::nullopt;
  return from_bcd_be(frame.bytes.data(), 4);
}

std::optional<std::uint32_t> dcs_code_of(const CatFrame& frame) {
  if (frame.opcode() != kOpDcsCode) return std::nullopt;
  return from_bcd_be(frame.bytes.data(), 4);
}

}  // namespace catdeck
