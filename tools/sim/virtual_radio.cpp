#include "tools/sim/virtual_radio.hpp"

#include "protocol/bcd.hpp"

#include <cstdio>

namespace catdeck::sim {
namespace {

constexpr std::uint8_t kModeCwReverse = 0x03;
constexpr std::uint8_t kModeAm = 0x04;
constexpr std::uint8_t kModeFmNarrow = 0x88;
constexpr std::uint8_t kModePkt = 0x0C;

// What the radio understands beyond the control panel's commands.
constexpr std::uint8_t kOpReadFrequency = 0x03;
constexpr std::uint8_t kOpPttOn = 0x08;
constexpr std::uint8_t kOpPttOff = 0x88;
constexpr std::uint8_t kOpReadEeprom = 0xBB;
constexpr std::uint8_t kOpReadRxStatus = 0xE7;
constexpr std::uint8_t kOpReadTxStatus = 0xF7;

constexpr std::uint16_t kEepromVfoAddress = 0x0068;
// No antenna: the S-meter reads S0 and the squelch is closed.
constexpr std::uint8_t kRxStatus = 0x80;

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  char digits[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += digits;
  }
  return out;
}

std::string hexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Eight packed BCD digits, or false when a nibble is not a decimal digit.
bool decode_bcd(const CatFrame& frame, std::uint32_t& steps) {
  steps = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned high = frame.bytes[i] >> 4;
    const unsigned low = frame.bytes[i] & 0x0Fu;
    if (high > 9 || low > 9) return false;
    steps = steps * 100 + high * 10 + low;
  }
  return true;
}

std::vector<std::uint8_t> encode_frequency(std::uint32_t steps, std::uint8_t mode) {
  std::vector<std::uint8_t> answer(5, 0);
  to_bcd_be(answer.data(), steps, 8);
  answer[4] = mode;
  return answer;
}

// LOCK, SPLIT and PTT: a flag with one opcode for on and one for off.
void setFlag(FrameEvent& event, bool& flag, bool on, const char* name) {
  flag = on;
  event.command = name;
  event.text = std::string(name) + (on ? " ON" : " OFF");
}

}  // namespace

bool is_valid(const RadioState& state) {
  return state.frequencyA <= kMaxFrequencySteps && state.frequencyB <= kMaxFrequencySteps &&
         !mode_name(state.mode).empty();
}

std::string mode_name(std::uint8_t code) {
  switch (code) {
    case kModeLsb:
      return "LSB";
    case kModeUsb:
      return "USB";
    case kModeCw:
      return "CW";
    case kModeCwReverse:
      return "CW-R";
    case kModeAm:
      return "AM";
    case kModeFm:
      return "FM";
    case kModeFmNarrow:
      return "FM-N";
    case kModeDig:
      return "DIG";
    case kModePkt:
      return "PKT";
    default:
      return {};
  }
}

std::string format_frequency(std::uint32_t steps) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%05u MHz", steps / 100'000u, steps % 100'000u);
  return text;
}

std::uint8_t VirtualRadio::eeprom(std::uint16_t address) const {
  return address == kEepromVfoAddress ? static_cast<std::uint8_t>(state_.vfoB ? 1 : 0) : 0;
}

std::vector<FrameEvent> VirtualRadio::feed(const std::uint8_t* data, std::size_t size) {
  std::vector<FrameEvent> events;
  for (std::size_t i = 0; i < size; ++i) {
    partial_.bytes[partialSize_++] = data[i];
    if (partialSize_ == CatFrame::size) {
      events.push_back(apply(partial_));
      partialSize_ = 0;
    }
  }
  return events;
}

FrameEvent VirtualRadio::apply(const CatFrame& frame) {
  FrameEvent event{frame, {}, {}, {}};
  bool sets = true;
  const std::uint8_t p1 = frame.bytes[0];
  switch (frame.opcode()) {
    case kOpSetFrequency: {
      event.command = "FREQ";
      std::uint32_t steps = 0;
      if (!decode_bcd(frame, steps)) {
        event.text = "FREQ ? (not BCD: " + hex(frame.data(), 4) + ")";
        break;
      }
      (state_.vfoB ? state_.frequencyB : state_.frequencyA) = steps;
      event.text = "FREQ " + format_frequency(steps);
      break;
    }
    case kOpSetMode: {
      event.command = "MODE";
      const std::string name = mode_name(p1);
      if (name.empty()) {
        event.text = "MODE ? (" + hexByte(p1) + ")";
        break;
      }
      state_.mode = p1;
      event.text = "MODE " + name;
      break;
    }
    case kOpLockOn:
    case kOpLockOff:
      setFlag(event, state_.locked, frame.opcode() == kOpLockOn, "LOCK");
      break;
    case kOpToggleVfo:
      state_.vfoB = !state_.vfoB;
      event.command = "VFO";
      event.text = state_.vfoB ? "VFO B" : "VFO A";
      break;
    case kOpSplitOn:
    case kOpSplitOff:
      setFlag(event, state_.split, frame.opcode() == kOpSplitOn, "SPLIT");
      break;
    case kOpPttOn:
    case kOpPttOff:
      setFlag(event, state_.transmitting, frame.opcode() == kOpPttOn, "PTT");
      break;
    case kOpReadFrequency:
      sets = false;
      event.command = "READ_FREQ";
      event.answer = encode_frequency(state_.frequency(), state_.mode);
      event.text =
          "READ FREQ " + format_frequency(state_.frequency()) + " " + mode_name(state_.mode);
      break;
    case kOpReadRxStatus:
      sets = false;
      event.command = "READ_RX";
      event.answer = {kRxStatus};
      event.text = "READ RX STATUS";
      break;
    case kOpReadTxStatus: {
      sets = false;
      event.command = "READ_TX";
      // Receiving: all ones. Transmitting: bit 7 clear, bit 5 clear while split is on.
      const std::uint8_t status =
          state_.transmitting ? static_cast<std::uint8_t>(state_.split ? 0x00 : 0x20) : 0xFF;
      event.answer = {status};
      event.text = "READ TX STATUS";
      break;
    }
    case kOpReadEeprom: {
      sets = false;
      event.command = "READ_EEPROM";
      const auto address = static_cast<std::uint16_t>(p1 << 8 | frame.bytes[1]);
      event.answer = {eeprom(address), eeprom(static_cast<std::uint16_t>(address + 1))};
      char text[32];
      std::snprintf(text, sizeof text, "READ EEPROM 0x%04X", address);
      event.text = text;
      break;
    }
    default:
      sets = false;
      event.command = "UNKNOWN";
      event.text =
          "UNKNOWN " + hexByte(frame.opcode()) + " (" + hex(frame.data(), CatFrame::size) + ")";
      break;
  }
  if (sets && ack_) event.answer = {0x00};
  return event;
}

std::string to_json(const FrameEvent& event, const RadioState& state) {
  auto str = [](const std::string& s) { return "\"" + s + "\""; };  // our own ASCII texts only
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  std::string out =
      "{\"event\":\"frame\",\"bytes\":" + str(hex(event.frame.data(), CatFrame::size));
  out += ",\"command\":" + str(event.command);
  out += ",\"text\":" + str(event.text);
  out += ",\"answer\":" + str(hex(event.answer.data(), event.answer.size()));
  out += ",\"state\":{\"vfo\":" + str(state.vfoB ? "B" : "A");
  out += ",\"frequency_a_hz\":" + std::to_string(std::uint64_t{state.frequencyA} * 10);
  out += ",\"frequency_b_hz\":" + std::to_string(std::uint64_t{state.frequencyB} * 10);
  out += ",\"mode\":" + str(mode_name(state.mode));
  out += ",\"lock\":" + flag(state.locked);
  out += ",\"split\":" + flag(state.split);
  out += ",\"transmitting\":" + flag(state.transmitting) + "}}";
  return out;
}

}  // namespace catdeck::sim
