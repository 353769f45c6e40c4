#include "protocol/cat_answers.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

namespace catdeck {
namespace {

constexpr std::uint8_t kBit5 = 0x20;
constexpr std::uint8_t kBit6 = 0x40;
constexpr std::uint8_t kBit7 = 0x80;

std::uint8_t nibble(std::uint8_t value) { return static_cast<std::uint8_t>(value & 0x0Fu); }

constexpr unsigned kDigitalModeShift = 5;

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

EepromBit eeprom_vfo(RadioModel model) { return model_info(model).vfo; }

EepromBit eeprom_split(RadioModel model) { return model_info(model).split; }

std::uint8_t encode_digital_mode(RadioModel model, DigitalMode mode) {
  const std::span<const DigitalMode> modes = model_info(model).digitalModes;
  auto number = std::find(modes.begin(), modes.end(), mode);
  if (number == modes.end()) {
    // An RTTY the model lacks: the first of those it has.
    const auto rtty = [](DigitalMode m) {
      return m == DigitalMode::Rtty || m == DigitalMode::RttyLower || m == DigitalMode::RttyUpper;
    };
    if (rtty(mode)) number = std::find_if(modes.begin(), modes.end(), rtty);
  }
  return static_cast<std::uint8_t>((number - modes.begin()) << kDigitalModeShift);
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

std::optional<DigitalMode> decode_digital_mode(RadioModel model,
                                               const std::array<std::uint8_t, 2>& answer) {
  const ModelInfo& info = model_info(model);
  const std::size_t number = answer[info.digitalMode & 1u] >> kDigitalModeShift;
  if (number >= info.digitalModes.size()) return std::nullopt;
  return info.digitalModes[number];
}

std::uint16_t eeprom_read_address(std::uint16_t address) {
  return static_cast<std::uint16_t>(address & ~1u);
}

bool eeprom_bit_set(const EepromBit& bit, const std::array<std::uint8_t, 2>& answer) {
  return (answer[bit.address & 1u] & bit.mask) != 0;
}

int settle_ms(RadioModel model, std::uint8_t opcode) {
  constexpr int kWakeUpMs = 200;  // the wake-up bytes, before the power-on frame
  const SettleTimes& settle = model_info(model).settle;
  if (opcode == kOpPttOff) return settle.afterPttOffMs;
  if (opcode == kOpToggleVfo) return settle.afterVfoToggleMs;
  if (opcode == kWakeUpByte) return kWakeUpMs;
  return settle.commandMs;
}

}  // namespace catdeck
