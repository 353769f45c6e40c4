#include "tools/sim/virtual_radio.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_vocabulary.hpp"
#include "text/hex.hpp"
#include "text/json.hpp"

#include <cstdio>
#include <cstdlib>

namespace catdeck::sim {
namespace {

constexpr Micros kFrameGap = std::chrono::milliseconds(kFrameGapMs);
// Four BCD digits: the largest clarifier offset, tone and code the frames carry.
constexpr std::int32_t kMaxFourDigits = 9999;

struct Named {
  std::uint8_t code;
  std::string_view name;
};

// P1 of the repeater shift and CTCSS/DCS mode frames.
constexpr Named kRepeaterShifts[] = {
    {kRepeaterSimplex, "SIMPLEX"}, {kRepeaterMinus, "MINUS"}, {kRepeaterPlus, "PLUS"}};
constexpr Named kToneModes[] = {
    {kCtcssDcsOff, "OFF"},
    {kCtcssDcsCtcss, "CTCSS"},
    {kCtcssDcsEncoder, "CTCSS ENC"},
    {kCtcssDcsDecoder, "CTCSS DEC"},
    {kCtcssDcsDcs, "DCS"},
    {kCtcssDcsDcsEncoder, "DCS ENC"},
    {kCtcssDcsDcsDecoder, "DCS DEC"},
};

template <std::size_t N>
std::string_view nameOf(const Named (&table)[N], std::uint8_t code) {
  for (const Named& entry : table)
    if (entry.code == code) return entry.name;
  return {};
}

std::string hex(const std::uint8_t* bytes, std::size_t size) { return format_bytes(bytes, size); }

std::string hex(const std::vector<std::uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }

// "12.34 kHz" for 1234 steps of 10 Hz.
std::string formatKhz(std::uint32_t steps) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u kHz", steps / 100u, steps % 100u);
  return text;
}

// "88.5" for 885 tenths.
std::string formatTenths(std::uint16_t tenths) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u", tenths / 10u, tenths % 10u);
  return text;
}

// "023" for DCS 023.
std::string formatCode(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%03u", code);
  return text;
}

// "88.5 Hz", or "88.5/100.0 Hz" when the frame sets different TX and RX values.
std::string formatPair(const std::string& tx, const std::string& rx, const char* unit) {
  return (tx == rx ? tx : tx + "/" + rx) + unit;
}

bool isWakeUp(const CatFrame& frame) {
  for (const std::uint8_t byte : frame.bytes)
    if (byte != kWakeUpByte) return false;
  return true;
}

// P1 P2 and P3 P4 of a frame as two four-digit BCD numbers (TX, RX).
std::optional<std::pair<std::uint16_t, std::uint16_t>> twoFourDigits(const CatFrame& frame) {
  const auto tx = from_bcd_be(frame.data(), 4);
  const auto rx = from_bcd_be(frame.data() + 2, 4);
  if (!tx || !rx) return std::nullopt;
  return std::pair{static_cast<std::uint16_t>(*tx), static_cast<std::uint16_t>(*rx)};
}

// A setting that P1 picks from a table: kept when the table has it.
template <std::size_t N>
void setNamed(RadioEvent& event, const Named (&table)[N], std::uint8_t p1, std::uint8_t& setting,
              const char* command, const char* name) {
  event.command = command;
  const std::string_view value = nameOf(table, p1);
  if (value.empty()) {
    event.text = std::string(name) + " ? (" + hex_byte(p1) + ")";
    return;
  }
  setting = p1;
  event.text = std::string(name) + " " + std::string(value);
}

void setFlag(RadioEvent& event, bool& flag, bool on, const char* name) {
  flag = on;
  event.command = name;
  event.text = std::string(name) + (on ? " ON" : " OFF");
}

// A frame whose digits are not BCD: its command, and a line that shows them.
void notBcd(RadioEvent& event, const char* command, const char* name, const std::uint8_t* digits,
            std::size_t size) {
  event.command = command;
  event.text = std::string(name) + " ? (not BCD: " + hex(digits, size) + ")";
}

}  // namespace

bool is_valid(const RadioState& state) {
  return state.frequencyA <= kMaxFrequencySteps && state.frequencyB <= kMaxFrequencySteps &&
         state.repeaterOffset <= kMaxFrequencySteps && !radio_mode_name(state.modeA).empty() &&
         !radio_mode_name(state.modeB).empty() &&
         std::abs(state.clarifierOffset) <= kMaxFourDigits && state.ctcssTx <= kMaxFourDigits &&
         state.ctcssRx <= kMaxFourDigits && state.dcsTx <= kMaxFourDigits &&
         state.dcsRx <= kMaxFourDigits && !nameOf(kRepeaterShifts, state.repeaterShift).empty() &&
         !nameOf(kToneModes, state.toneMode).empty();
}

std::string format_frequency(std::uint32_t steps) { return frequency_text(steps) + " MHz"; }

std::uint8_t VirtualRadio::eeprom(std::uint16_t address) const {
  std::uint8_t value = 0;
  for (const ModelInfo& info : kModels) {
    if (options_.model && *options_.model != info.model) continue;
    if (address == info.vfo.address)
      value = static_cast<std::uint8_t>(info.vfoByteRest | (state_.vfoB ? info.vfo.mask : 0));
    if (address == info.split.address) value = state_.split ? info.split.mask : 0;
    if (address == info.digitalMode) value = encode_digital_mode(info.model, state_.digitalMode);
  }
  return value;
}

std::vector<RadioEvent> VirtualRadio::feed(const std::uint8_t* data, std::size_t size, Micros now) {
  std::vector<RadioEvent> events;
  if (size == 0) return events;
  if (auto dropped = expire(now)) events.push_back(std::move(*dropped));
  lastByte_ = now;
  for (std::size_t i = 0; i < size; ++i) {
    partial_.bytes[partialSize_++] = data[i];
    if (partialSize_ == CatFrame::size) {
      partialSize_ = 0;
      events.push_back(apply(partial_));
    }
  }
  return events;
}

std::optional<Micros> VirtualRadio::partialDeadline() const {
  if (partialSize_ == 0) return std::nullopt;
  return lastByte_ + kFrameGap;
}

std::optional<RadioEvent> VirtualRadio::expire(Micros now) {
  if (partialSize_ == 0 || now - lastByte_ <= kFrameGap) return std::nullopt;
  return drop(now - lastByte_);
}

RadioEvent VirtualRadio::drop(Micros gap) {
  RadioEvent event;
  event.kind = RadioEvent::Kind::Dropped;
  event.bytes.assign(partial_.bytes.begin(), partial_.bytes.begin() + partialSize_);
  event.command = "DROPPED";
  event.text = "DROPPED " + hex(event.bytes) + " (" +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count()) +
               " ms without a byte)";
  event.state = state_;
  partialSize_ = 0;
  return event;
}

RadioEvent VirtualRadio::apply(const CatFrame& frame) {
  RadioEvent event;
  event.bytes.assign(frame.bytes.begin(), frame.bytes.end());
  if (isWakeUp(frame)) {
    event.command = "WAKE_UP";
    event.text = "WAKE-UP";
    awake_ = !state_.powerOn;
  } else if (!state_.powerOn) {
    applyWhileOff(frame, event);
  } else if (!applyRead(frame, event)) {
    const bool done = applyCommand(frame, event);
    if (options_.ack && frame.opcode() != kOpPowerOn)
      event.answer = {done ? kAckDone : kAckRefused};
  }
  event.state = state_;
  return event;
}

void VirtualRadio::applyWhileOff(const CatFrame& frame, RadioEvent& event) {
  if (frame.opcode() == kOpPowerOn && awake_) {
    state_.powerOn = true;
    awake_ = false;
    event.command = "POWER";
    event.text = "POWER ON";
    return;
  }
  event.command = "IGNORED";
  event.text = "IGNORED " + hex(frame.data(), CatFrame::size) + " (power off" +
               (frame.opcode() == kOpPowerOn ? ", no wake-up bytes before it)" : ")");
}

bool VirtualRadio::applyCommand(const CatFrame& frame, RadioEvent& event) {
  const std::uint8_t p1 = frame.bytes[0];
  switch (frame.opcode()) {
    case kOpLockOn:
    case kOpLockOff:
      setFlag(event, state_.locked, frame.opcode() == kOpLockOn, "LOCK");
      return true;
    case kOpToggleVfo:
      state_.vfoB = !state_.vfoB;
      event.command = "VFO";
      event.text = state_.vfoB ? "VFO B" : "VFO A";
      return true;
    case kOpSplitOn:
    case kOpSplitOff:
      setFlag(event, state_.split, frame.opcode() == kOpSplitOn, "SPLIT");
      return true;
    case kOpSetFrequency: {
      const auto steps = from_bcd_be(frame.data(), 8);
      if (!steps) {
        notBcd(event, "FREQ", "FREQ", frame.data(), 4);
        return true;
      }
      event.command = "FREQ";
      event.text = "FREQ " + format_frequency(*steps);
      if (state_.transmitting) {
        event.text += " refused: transmitting";
        return false;
      }
      (state_.vfoB ? state_.frequencyB : state_.frequencyA) = *steps;
      return true;
    }
    case kOpSetMode: {
      event.command = "MODE";
      const std::string_view name = radio_mode_name(p1);
      if (name.empty()) {
        event.text = "MODE ? (" + hex_byte(p1) + ")";
        return true;
      }
      (state_.vfoB ? state_.modeB : state_.modeA) = p1;
      event.text = "MODE " + std::string(name);
      return true;
    }
    case kOpPttOn:
    case kOpPttOff:
      setFlag(event, state_.transmitting, frame.opcode() == kOpPttOn, "PTT");
      return true;
    case kOpClarifierOn:
    case kOpClarifierOff:
      setFlag(event, state_.clarifier, frame.opcode() == kOpClarifierOn, "CLAR");
      return true;
    case kOpClarifierOffset: {
      const auto steps = from_bcd_be(frame.data() + 2, 4);
      if (!steps) {
        notBcd(event, "CLAR_OFFSET", "CLAR OFFSET", frame.data() + 2, 2);
        return true;
      }
      const bool minus = p1 != 0;
      state_.clarifierOffset = static_cast<std::int32_t>(*steps) * (minus ? -1 : 1);
      event.command = "CLAR_OFFSET";
      event.text = std::string("CLAR OFFSET ") + (minus ? "-" : "+") + formatKhz(*steps);
      return true;
    }
    case kOpRepeaterShift:
      setNamed(event, kRepeaterShifts, p1, state_.repeaterShift, "RPT_SHIFT", "RPT SHIFT");
      return true;
    case kOpRepeaterOffset: {
      const auto steps = from_bcd_be(frame.data(), 8);
      if (!steps) {
        notBcd(event, "RPT_OFFSET", "RPT OFFSET", frame.data(), 4);
        return true;
      }
      state_.repeaterOffset = *steps;
      event.command = "RPT_OFFSET";
      event.text = "RPT OFFSET " + formatKhz(*steps);
      return true;
    }
    case kOpCtcssDcsMode:
      setNamed(event, kToneModes, p1, state_.toneMode, "TONE_MODE", "TONE MODE");
      return true;
    case kOpCtcssTone:
    case kOpDcsCode: {
      const bool tone = frame.opcode() == kOpCtcssTone;
      const auto values = twoFourDigits(frame);
      if (!values) {
        if (tone)
          notBcd(event, "CTCSS_TONE", "CTCSS TONE", frame.data(), 4);
        else
          notBcd(event, "DCS_CODE", "DCS CODE", frame.data(), 4);
        return true;
      }
      const auto [tx, rx] = *values;
      if (tone) {
        state_.ctcssTx = tx;
        state_.ctcssRx = rx;
        event.command = "CTCSS_TONE";
        event.text = "CTCSS TONE " + formatPair(formatTenths(tx), formatTenths(rx), " Hz");
      } else {
        state_.dcsTx = tx;
        state_.dcsRx = rx;
        event.command = "DCS_CODE";
        event.text = "DCS CODE " + formatPair(formatCode(tx), formatCode(rx), "");
      }
      return true;
    }
    case kOpPowerOff:
      state_.powerOn = false;
      state_.transmitting = false;
      awake_ = false;
      event.command = "POWER";
      event.text = "POWER OFF";
      return true;
    case kOpPowerOn:
      event.command = "POWER";
      event.text = "POWER ON (already on)";
      return true;
    default:
      event.command = "UNKNOWN";
      event.text =
          "UNKNOWN " + hex_byte(frame.opcode()) + " (" + hex(frame.data(), CatFrame::size) + ")";
      return true;
  }
}

bool VirtualRadio::applyRead(const CatFrame& frame, RadioEvent& event) {
  const Meters& meters = options_.meters;
  switch (frame.opcode()) {
    case kOpReadFrequency: {
      event.command = "READ_FREQ";
      const auto answer = encode_frequency_and_mode({state_.frequency(), state_.mode()});
      event.answer.assign(answer.begin(), answer.end());
      event.text = "READ FREQ " + format_frequency(state_.frequency()) + " " +
                   std::string(radio_mode_name(state_.mode()));
      return true;
    }
    case kOpReadRxStatus:
      event.command = "READ_RX";
      event.answer = {encode_rx_status(meters.rx)};
      event.text = "READ RX STATUS " + s_meter_text(meters.rx.sMeter) +
                   (meters.rx.squelchClosed ? " squelch closed" : " squelch open");
      return true;
    case kOpReadTxStatus:
      event.command = "READ_TX";
      if (!state_.transmitting) {
        event.answer = {0xFF};  // what the FT-817 answers while receiving; bit 7 set for both
        event.text = "READ TX STATUS receiving";
        return true;
      }
      event.answer = {encode_tx_status(
          {.transmitting = true, .split = state_.split, .power = meters.tx.power})};
      event.text = "READ TX STATUS transmitting, power " + std::to_string(meters.tx.power) +
                   (state_.split ? ", split" : "");
      return true;
    case kOpReadTxMeter:
      event.command = "READ_TX_METER";
      if (!state_.transmitting) {
        event.answer = {0x00};
        event.text = "READ TX METER not keyed";
        return true;
      }
      {
        const auto answer = encode_tx_meter(meters.tx);
        event.answer.assign(answer.begin(), answer.end());
      }
      event.text = "READ TX METER power " + std::to_string(meters.tx.power) + " ALC " +
                   std::to_string(meters.tx.alc) + " SWR " + std::to_string(meters.tx.swr);
      return true;
    case kOpReadEeprom: {
      event.command = "READ_EEPROM";
      const auto address = static_cast<std::uint16_t>(frame.bytes[0] << 8 | frame.bytes[1]);
      event.answer = {eeprom(address), eeprom(static_cast<std::uint16_t>(address + 1))};
      char text[32];
      std::snprintf(text, sizeof text, "READ EEPROM 0x%04X: ", address);
      event.text = text + hex(event.answer);
      return true;
    }
    default:
      return false;
  }
}

std::string to_json(const RadioEvent& event) {
  auto hz = [](std::int64_t steps) { return steps * 10; };
  const RadioState& state = event.state;
  const std::string stateJson =
      JsonObject()
          .text("vfo", state.vfoB ? "B" : "A")
          .number("frequency_a_hz", hz(state.frequencyA))
          .number("frequency_b_hz", hz(state.frequencyB))
          .text("mode", radio_mode_name(state.mode()))
          .flag("lock", state.locked)
          .flag("split", state.split)
          .flag("transmitting", state.transmitting)
          .flag("power", state.powerOn)
          .text("mode_a", radio_mode_name(state.modeA))
          .text("mode_b", radio_mode_name(state.modeB))
          .flag("clarifier", state.clarifier)
          .number("clarifier_offset_hz", hz(state.clarifierOffset))
          .text("repeater_shift", nameOf(kRepeaterShifts, state.repeaterShift))
          .number("repeater_offset_hz", hz(state.repeaterOffset))
          .text("tone_mode", nameOf(kToneModes, state.toneMode))
          .raw("ctcss_tx_hz", formatTenths(state.ctcssTx))
          .raw("ctcss_rx_hz", formatTenths(state.ctcssRx))
          .text("dcs_tx", formatCode(state.dcsTx))
          .text("dcs_rx", formatCode(state.dcsRx))
          .text("digital_mode", digital_mode_name(state.digitalMode))
          .str();
  return JsonObject()
      .text("event", event.kind == RadioEvent::Kind::Dropped ? "dropped" : "frame")
      .text("bytes", hex(event.bytes))
      .text("command", event.command)
      .text("text", event.text)
      .text("answer", hex(event.answer))
      .raw("state", stateJson)
      .str();
}

}  // namespace catdeck::sim
