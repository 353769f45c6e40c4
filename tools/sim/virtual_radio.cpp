#include "tools/sim/virtual_radio.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_answers.hpp"

#include <cstdio>

namespace catdeck::sim {
namespace {

const std::uint16_t kEepromVfoAddress = eeprom_vfo(RadioModel::Ft857).address;
// No antenna: the S-meter reads S0 and the squelch is closed.
const std::uint8_t kRxStatus = encode_rx_status({.sMeter = 0, .squelchClosed = true});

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
  const ModeInfo* mode = find_mode(code);
  return mode ? std::string(mode->name) : std::string();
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

bool VirtualRadio::applyPanelCommand(const CatFrame& frame, FrameEvent& event) {
  const RigCommandInfo* command = find_rig_command(frame);
  if (!command) return false;
  switch (command->command) {
    case RigCommand::LockOn:
    case RigCommand::LockOff:
      setFlag(event, state_.locked, command->command == RigCommand::LockOn, "LOCK");
      return true;
    case RigCommand::ToggleVfo:
      state_.vfoB = !state_.vfoB;
      event.command = "VFO";
      event.text = state_.vfoB ? "VFO B" : "VFO A";
      return true;
    case RigCommand::SplitOn:
    case RigCommand::SplitOff:
      setFlag(event, state_.split, command->command == RigCommand::SplitOn, "SPLIT");
      return true;
    case RigCommand::ModeLsb:
    case RigCommand::ModeUsb:
    case RigCommand::ModeCw:
    case RigCommand::ModeFm:
    case RigCommand::ModeDig:
      break;  // with every other mode the radio knows, below
  }
  return false;
}

FrameEvent VirtualRadio::apply(const CatFrame& frame) {
  FrameEvent event{frame, {}, {}, {}};
  if (applyPanelCommand(frame, event)) {
    if (ack_) event.answer = {0x00};
    return event;
  }
  bool sets = true;
  const std::uint8_t p1 = frame.bytes[0];
  switch (frame.opcode()) {
    case kOpSetFrequency: {
      event.command = "FREQ";
      const auto steps = from_bcd_be(frame.data(), 8);
      if (!steps) {
        event.text = "FREQ ? (not BCD: " + hex(frame.data(), 4) + ")";
        break;
      }
      (state_.vfoB ? state_.frequencyB : state_.frequencyA) = *steps;
      event.text = "FREQ " + format_frequency(*steps);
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
    case kOpPttOn:
    case kOpPttOff:
      setFlag(event, state_.transmitting, frame.opcode() == kOpPttOn, "PTT");
      break;
    case kOpReadFrequency: {
      sets = false;
      event.command = "READ_FREQ";
      const auto answer = encode_frequency_and_mode({state_.frequency(), state_.mode});
      event.answer.assign(answer.begin(), answer.end());
      event.text =
          "READ FREQ " + format_frequency(state_.frequency()) + " " + mode_name(state_.mode);
      break;
    }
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
