#include "tools/hub/core/radio_state.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <utility>

namespace catdeck::hub {
namespace {

// Sets `field` to `value`; returns `bit` when that changed it.
template <typename T>
unsigned set(T& field, T value, unsigned bit) {
  if (field == value) return 0;
  field = std::move(value);
  return bit;
}

// Sets `field` to a value read from a frame, when it could be read: a frame the radio takes for
// none of its values changes nothing that is known.
template <typename T>
unsigned known(std::optional<T>& field, std::optional<T> value, unsigned bit) {
  return value ? set(field, std::move(value), bit) : 0;
}

}  // namespace

unsigned RadioStateKeeper::learn(std::optional<Vfo> current, const RadioState::VfoState& heard) {
  unsigned changed = 0;
  auto merge = [&changed](RadioState::VfoState& into, const RadioState::VfoState& from) {
    if (from.steps) changed |= set(into.steps, from.steps, kChangedFrequency);
    if (from.mode) changed |= set(into.mode, from.mode, kChangedMode);
  };
  merge(state_.shown, heard);
  if (current) merge(state_.vfo[index(*current)], heard);
  return changed;
}

unsigned RadioStateKeeper::sent(const CatFrame& frame, std::optional<Vfo> current, bool tunes) {
  unsigned changed = 0;
  RadioState::Settings& settings = state_.settings;
  switch (frame.opcode()) {
    case kOpSetFrequency:
      if (!tunes) return 0;  // the radio keeps the frequency it had
      if (const auto steps = from_bcd_be(frame.data(), 8)) return learn(current, {*steps, {}});
      return 0;
    case kOpSetMode:
      if (state_.transmitting == true) return 0;
      return learn(current, {{}, frame.bytes[0]});
    case kOpToggleVfo: {
      changed |= set(state_.current, current, kChangedVfo);
      // What the radio shows now is the other VFO's, as far as it is known.
      const RadioState::VfoState shown =
          current ? state_.vfo[index(*current)] : RadioState::VfoState{};
      changed |= set(state_.shown.steps, shown.steps, kChangedFrequency);
      changed |= set(state_.shown.mode, shown.mode, kChangedMode);
      return changed;
    }
    case kOpSplitOn:
    case kOpSplitOff:
      return set(state_.split, std::optional(frame.opcode() == kOpSplitOn), kChangedSplit);
    case kOpPttOn:
    case kOpPttOff: {
      const bool on = frame.opcode() == kOpPttOn;
      changed |= set(state_.transmitting, std::optional(on), kChangedTransmitting);
      if (on) changed |= set(state_.sMeter, std::optional<std::uint8_t>(), kChangedMeter);
      if (!on) changed |= set(state_.power, std::optional<std::uint8_t>(), kChangedMeter);
      return changed;
    }
    case kOpLockOn:
    case kOpLockOff:
      return set(state_.locked, std::optional(frame.opcode() == kOpLockOn), kChangedLock);
    case kOpClarifierOn:
    case kOpClarifierOff:
      return set(settings.clarifier, std::optional(frame.opcode() == kOpClarifierOn),
                 kChangedClarifier);
    case kOpClarifierOffset:
      return known(settings.clarifierHz, clarifier_offset_of(frame), kChangedClarifier);
    case kOpRepeaterShift:
      return known(settings.shift, repeater_shift_of(frame.bytes[0]), kChangedRepeater);
    case kOpRepeaterOffset:
      return known(settings.repeaterOffsetHz, repeater_offset_of(frame), kChangedRepeater);
    case kOpCtcssDcsMode:
      return known(settings.toneMode, tone_mode_of(frame.bytes[0]), kChangedTone);
    case kOpCtcssTone:
      return known(settings.ctcssTone, ctcss_tone_of(frame), kChangedTone);
    case kOpDcsCode:
      return known(settings.dcsCode, dcs_code_of(frame), kChangedTone);
    default:
      return 0;
  }
}

unsigned RadioStateKeeper::answered(const CatFrame& read, const std::vector<std::uint8_t>& answer,
                                    std::optional<Vfo> current) {
  // Which VFO the radio is on, when the hub knows it.
  unsigned changed = current ? set(state_.current, current, kChangedVfo) : 0u;
  switch (read.opcode()) {
    case kOpReadFrequency: {
      if (answer.size() != 5) return changed;
      const auto heard =
          decode_frequency_and_mode({answer[0], answer[1], answer[2], answer[3], answer[4]});
      if (!heard) return changed;
      return changed | learn(current, {heard->steps, heard->mode});
    }
    case kOpReadRxStatus: {
      if (answer.size() != 1) return changed;
      changed |= set(state_.transmitting, std::optional(false), kChangedTransmitting);
      changed |= set(state_.power, std::optional<std::uint8_t>(), kChangedMeter);
      return changed |
             set(state_.sMeter, std::optional(decode_rx_status(answer[0]).sMeter), kChangedMeter);
    }
    case kOpReadTxStatus: {
      if (answer.size() != 1) return changed;
      const TxStatus tx = decode_tx_status(answer[0]);
      changed |= set(state_.transmitting, std::optional(tx.transmitting), kChangedTransmitting);
      if (tx.transmitting) {
        // Split and the power are told only while transmitting.
        changed |= set(state_.split, std::optional(tx.split), kChangedSplit);
        changed |= set(state_.sMeter, std::optional<std::uint8_t>(), kChangedMeter);
        changed |= set(state_.power, std::optional(tx.power), kChangedMeter);
      } else {
        changed |= set(state_.power, std::optional<std::uint8_t>(), kChangedMeter);
      }
      return changed;
    }
    case kOpReadEeprom: {
      const EepromBit split = eeprom_split(model_);
      if (answer.size() == 2 && read == eeprom_read_frame(eeprom_read_address(split.address))) {
        changed |= set(state_.split, std::optional(eeprom_bit_set(split, {answer[0], answer[1]})),
                       kChangedSplit);
      }
      return changed;
    }
    default:
      return changed;
  }
}

unsigned RadioStateKeeper::silent(bool silent) {
  return set(state_.silent, silent, kChangedSilence);
}

unsigned RadioStateKeeper::portGone(bool gone) {
  if (state_.portGone == gone) return 0;
  RadioState fresh;
  fresh.portGone = gone;
  fresh.keyedBy = state_.keyedBy;
  const bool lostAnything = !(fresh == state_);
  state_ = fresh;
  // Who keyed it is kept: the hub releases that itself.
  return kChangedPort | (lostAnything ? kChangedEverything & ~kChangedKeyedBy : 0);
}

unsigned RadioStateKeeper::keyedBy(const std::string& who) {
  return set(state_.keyedBy, who, kChangedKeyedBy);
}

}  // namespace catdeck::hub
