#include "protocol/cat_answers.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace catdeck {
namespace {

constexpr std::uint8_t kBit5 = 0x20;
constexpr std::uint8_t kBit6 = 0x40;
constexpr std::uint8_t kBit7 = 0x80;

std::uint8_t nibble(std::uint8_t value) { return static_cast<std::uint8_t>(value & 0x0Fu); }

// The digital sub-modes in the order of each model's numbering.
constexpr std::array<DigitalMode, 6> kFt857DigitalModes = {
    DigitalMode::RttyLower, DigitalMode::RttyUpper, DigitalMode::PskLower,
    DigitalMode::PskUpper,  DigitalMode::UserLower, DigitalMode::UserUpper};
constexpr std::array<DigitalMode, 5> kFt817DigitalModes = {
    DigitalMode::Rtty, DigitalMode::PskLower, DigitalMode::PskUpper, DigitalMode::UserLower,
    DigitalMode::UserUpper};
constexpr unsigned kDigitalModeShift = 5;

std::span<const DigitalMode> digital_modes(RadioModel model) {
  if (model == RadioModel::Ft817) return kFt817DigitalModes;
  return kFt857DigitalModes;
}

}  // namespace

std::string frequency_text(std::uint32_t steps) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%05u", steps / 100000u, steps % 100000u);
  return text;
}

std::string s_meter_text(std::uint8_t sMeter) {
  constexpr unsigned kS9 = 9;
  char text[16];
  if (sMeter <= kS9)
    std::snprintf(text, sizeof text, "S%u", unsigned{sMeter});
  else
    std::snprintf(text, sizeof text, "S9+%u", (sMeter - kS9) * 10);
  return text;
}

const ModelInfo& model_info(RadioModel model) {
  for (const ModelInfo& info : kModels)
    if (info.model == model) return info;
  std::abort();  // every value of the enum has its row
}

std::optional<RadioModel> parse_model(std::string_view number) {
  for (const ModelInfo& info : kModels)
    if (info.number == number) return info.model;
  return std::nullopt;
}

std::array<std::uint8_t, 5> encode_frequency_and_mode(const FrequencyAndMode& value) {
  std::array<std::uint8_t, 5> answer{};
  to_bcd_be(answer.data(), value.steps, 8);
  answer[4] = value.mode;
  return answer;
}

std::optional<FrequencyAndMode> decode_frequency_and_mode(
    const std::array<std::uint8_t, 5>& answer) {
  const auto steps = from_bcd_be(answer.data(), 8);
  if (!steps) return std::nullopt;
  return FrequencyAndMode{*steps, answer[4]};
}

std::uint8_t encode_rx_status(const RxStatus& status) {
  return static_cast<std::uint8_t>(
      nibble(status.sMeter) | (status.discriminatorOffCentre ? kBit5 : 0) |
      (status.toneMismatch ? kBit6 : 0) | (status.squelchClosed ? kBit7 : 0));
}

RxStatus decode_rx_status(std::uint8_t answer) {
  return {nibble(answer), (answer & kBit5) != 0, (answer & kBit6) != 0, (answer & kBit7) != 0};
}

std::uint8_t encode_tx_status(const TxStatus& status) {
  return static_cast<std::uint8_t>(nibble(status.power) | (status.split ? kBit5 : 0) |
                                   (status.highSwr ? kBit6 : 0) |
                                   (status.transmitting ? 0 : kBit7));
}

TxStatus decode_tx_status(std::uint8_t answer) {
  return {(answer & kBit7) == 0, (answer & kBit6) != 0, (answer & kBit5) != 0, nibble(answer)};
}

std::array<std::uint8_t, 2> encode_tx_meter(const TxMeter& meter) {
  return {static_cast<std::uint8_t>(nibble(meter.power) << 4 | nibble(meter.swr)),
          static_cast<std::uint8_t>(nibble(meter.mod) << 4 | nibble(meter.alc))};
}

AnswerSize answer_size(std::uint8_t opcode) {
  switch (opcode) {
    case kOpReadFrequency:
      return {5, 5};
    case kOpReadRxStatus:
    case kOpReadTxStatus:
      return {1, 1};
    case kOpReadEeprom:
      return {2, 2};
    case kOpReadTxMeter:
      return {1, 2};
    default:
      return {0, 0};
  }
}

bool is_read(std::uint8_t opcode) { return answer_size(opcode).most > 0; }

bool set_may_change(RadioModel model, std::uint8_t setOpcode,
                    const std::array<std::uint8_t, 5>& read) {
  const std::uint8_t readOpcode = read[4];
  const auto address = static_cast<std::uint16_t>(read[0] << 8 | read[1]);
  const bool vfoOrSplitByte =
      readOpcode == kOpReadEeprom && (address == eeprom_read_address(eeprom_vfo(model).address) ||
                                      address == eeprom_read_address(eeprom_split(model).address));
  switch (setOpcode) {
    case kOpLockOn:
    case kOpLockOff:
      return readOpcode == kOpReadEeprom;
    case kOpSetFrequency:
    case kOpSetMode:
    case kOpClarifierOn:
    case kOpClarifierOff:
    case kOpClarifierOffset:
    case kOpRepeaterShift:
    case kOpRepeaterOffset:
    case kOpCtcssDcsMode:
    case kOpCtcssTone:
    case kOpDcsCode:
      return readOpcode != kOpReadTxStatus && !vfoOrSplitByte;
    case kOpSplitOn:
    case kOpSplitOff:
      return readOpcode == kOpReadTxStatus || readOpcode == kOpReadEeprom;
    default:
      return true;
  }
}

EepromBit eeprom_vfo(RadioModel model) {
  return model == RadioModel::Ft817 ? EepromBit{0x0055, 0x01} : EepromBit{0x0068, 0x01};
}

EepromBit eeprom_split(RadioModel model) {
  return model == RadioModel::Ft817 ? EepromBit{0x007A, 0x80} : EepromBit{0x008D, 0x80};
}

std::uint16_t eeprom_digital_mode(RadioModel model) {
  return model == RadioModel::Ft817 ? 0x0065 : 0x0078;
}

std::uint8_t encode_digital_mode(RadioModel model, DigitalMode mode) {
  if (model == RadioModel::Ft817 &&
      (mode == DigitalMode::RttyLower || mode == DigitalMode::RttyUpper))
    mode = DigitalMode::Rtty;
  if (model == RadioModel::Ft857 && mode == DigitalMode::Rtty) mode = DigitalMode::RttyLower;
  const auto modes = digital_modes(model);
  const auto number = std::find(modes.begin(), modes.end(), mode) - modes.begin();
  return static_cast<std::uint8_t>(number << kDigitalModeShift);
}

std::string_view digital_mode_name(DigitalMode mode) {
  switch (mode) {
    case DigitalMode::Rtty:
      return "RTTY";
    case DigitalMode::RttyLower:
      return "RTTY-L";
    case DigitalMode::RttyUpper:
      return "RTTY-U";
    case DigitalMode::PskLower:
      return "PSK31-L";
    case DigitalMode::PskUpper:
      return "PSK31-U";
    case DigitalMode::UserLower:
      return "USER-L";
    case DigitalMode::UserUpper:
      return "USER-U";
  }
  return "";
}

std::uint16_t eeprom_read_address(std::uint16_t address) {
  return static_cast<std::uint16_t>(address & ~1u);
}

bool eeprom_bit_set(const EepromBit& bit, const std::array<std::uint8_t, 2>& answer) {
  return (answer[bit.address & 1u] & bit.mask) != 0;
}

int settle_ms(RadioModel model, std::uint8_t opcode) {
  constexpr int kCommandMs = 60;
  if (model == RadioModel::Ft857 && opcode == kOpPttOff) return 200;
  if (model == RadioModel::Ft817 && opcode == kOpToggleVfo) return 100;
  if (opcode == kWakeUpByte) return 200;  // the wake-up bytes, before the power-on frame
  return kCommandMs;                      // covers the FT-817's 50 ms after a frequency too
}

}  // namespace catdeck
