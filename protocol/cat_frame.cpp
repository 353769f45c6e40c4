#include "protocol/cat_frame.hpp"

#include "protocol/bcd.hpp"
#include "protocol/decimal_entry.hpp"

#include <stdexcept>

namespace catdeck {
namespace {

constexpr CatFrame make(std::uint8_t p1, std::uint8_t opcode) {
  return CatFrame{{p1, 0, 0, 0, opcode}};
}

}  // namespace

CatFrame frame_for(RigCommand command) {
  switch (command) {
    case RigCommand::ModeLsb:
      return make(kModeLsb, kOpSetMode);
    case RigCommand::ModeUsb:
      return make(kModeUsb, kOpSetMode);
    case RigCommand::ModeCw:
      return make(kModeCw, kOpSetMode);
    case RigCommand::ModeFm:
      return make(kModeFm, kOpSetMode);
    case RigCommand::ModeDig:
      return make(kModeDig, kOpSetMode);
    case RigCommand::LockOn:
      return make(0, 0x00);
    case RigCommand::LockOff:
      return make(0, 0x80);
    case RigCommand::ToggleVfo:
      return make(0, 0x81);
    case RigCommand::SplitOn:
      return make(0, 0x02);
    case RigCommand::SplitOff:
      return make(0, 0x82);
  }
  // Only a value cast from outside the enum gets here; sending any frame for it would be a guess.
  throw std::invalid_argument("unknown rig command");
}

FrequencyFrame frame_for_frequency(std::string_view text, FrequencyUnit unit) {
  const auto entry = parse_decimal_entry(text);
  if (!entry) return {FrequencyError::NotANumber, {}};
  if (*entry < 0) return {FrequencyError::OutOfRange, {}};

  // 64 bits: a kHz entry times 100 does not fit 32.
  const std::int64_t value = *entry;
  const std::int64_t steps = unit == FrequencyUnit::kHz ? value * 100 : value / 10;
  if (steps > kMaxFrequencySteps) return {FrequencyError::OutOfRange, {}};

  FrequencyFrame result;
  to_bcd_be(result.frame.bytes.data(), static_cast<std::uint32_t>(steps), 8);
  result.frame.bytes[4] = kOpSetFrequency;
  return result;
}

}  // namespace catdeck
