#include "tools/hub/core/vfo_knowledge.hpp"

#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <algorithm>

namespace catdeck::hub {

Vfo current_vfo(RadioModel model, const std::array<std::uint8_t, 2>& answer) {
  return eeprom_bit_set(eeprom_vfo(model), answer) ? Vfo::B : Vfo::A;
}

VfoFacts VfoKnowledge::seen() const {
  VfoFacts facts = vfos_;
  facts.sure = {};
  if (awayBy_ && facts.current) facts.current = other(*facts.current);
  return facts;
}

VfoFacts VfoKnowledge::seen(ClientId asker, Millis now, Millis sureMs) const {
  VfoFacts facts = seen();
  // While a request is away on the other VFO, where the radio is is about to change.
  if (awayBy_) return facts;
  facts.sure.current = facts.current && sure(currentLearnt_, asker, now, sureMs);
  for (const Vfo vfo : {Vfo::A, Vfo::B})
    facts.sure.known[index(vfo)] =
        facts.of(vfo) && sure(knownLearnt_[index(vfo)], asker, now, sureMs);
  facts.sure.split = facts.split && sure(splitLearnt_, asker, now, sureMs);
  return facts;
}

bool VfoKnowledge::sure(const Learnt& fact, ClientId asker, Millis now, Millis sureMs) const {
  const std::uint64_t otherSet = lastSetBy_ != asker ? lastSetAt_ : otherSetAt_;
  return now - fact.at < sureMs && otherSet <= fact.frames;
}

void VfoKnowledge::sent(const CatFrame& frame, ClientId origin, bool togglesBack, bool transmitting,
                        Millis now) {
  if (is_read(frame.opcode())) return;
  ++frames_;
  if (origin != lastSetBy_) {
    otherSetAt_ = lastSetAt_;
    lastSetBy_ = origin;
  }
  lastSetAt_ = frames_;
  if (frame.opcode() == kOpPowerOff) {
    vfos_ = {};
    return;
  }
  if (frame.opcode() == kOpSplitOn || frame.opcode() == kOpSplitOff) {
    vfos_.split = frame.opcode() == kOpSplitOn;
    learnt(splitLearnt_, now);
    return;
  }
  if (!vfos_.current) return;
  const std::size_t at = index(*vfos_.current);
  std::optional<FrequencyAnswer>& current = vfos_.known[at];
  switch (frame.opcode()) {
    case kOpToggleVfo:
      vfos_.current = other(*vfos_.current);
      learnt(currentLearnt_, now);
      // A request's toggle away and its toggle back.
      if (awayBy_ == origin)
        awayBy_.reset();
      else if (togglesBack && !awayBy_)
        awayBy_ = origin;
      break;
    case kOpSetFrequency:
    case kOpSetMode:
      // The radio refuses these while transmitting: then what the VFO holds is not known.
      if (!current || transmitting) {
        current.reset();
      } else if (frame.opcode() == kOpSetFrequency) {
        std::copy(frame.bytes.begin(), frame.bytes.begin() + 4, current->begin());
        learnt(knownLearnt_[at], now);
      } else {
        (*current)[4] = frame.bytes[0];
        learnt(knownLearnt_[at], now);
      }
      break;
    default:
      break;
  }
}

bool VfoKnowledge::answered(const CatFrame& read, const std::vector<std::uint8_t>& answer,
                            Millis now) {
  const EepromBit vfo = eeprom_vfo(model_);
  const EepromBit split = eeprom_split(model_);
  bool switched = false;
  if (read.opcode() == kOpReadFrequency && answer.size() == 5 && vfos_.current) {
    FrequencyAnswer known{};
    std::copy(answer.begin(), answer.end(), known.begin());
    std::optional<FrequencyAnswer>& held = vfos_.of(*vfos_.current);
    // The frequency the current VFO held still: the radio is on it still.
    if (held && std::equal(known.begin(), known.begin() + 4, held->begin()))
      learnt(currentLearnt_, now);
    held = known;
    learnt(knownLearnt_[index(*vfos_.current)], now);
  }
  if (read == eeprom_read_frame(eeprom_read_address(vfo.address)) && answer.size() == 2) {
    const Vfo current = current_vfo(model_, {answer[0], answer[1]});
    switched = vfos_.current && *vfos_.current != current;
    if (switched) vfos_.known = {};
    vfos_.current = current;
    learnt(currentLearnt_, now);
  }
  if (read == eeprom_read_frame(eeprom_read_address(split.address)) && answer.size() == 2) {
    vfos_.split = eeprom_bit_set(split, {answer[0], answer[1]});
    learnt(splitLearnt_, now);
  }
  if (read.opcode() == kOpReadTxStatus && answer.size() == 1) {
    // While transmitting the status says whether split is on; while receiving it does not.
    const TxStatus tx = decode_tx_status(answer[0]);
    if (tx.transmitting) {
      vfos_.split = tx.split;
      learnt(splitLearnt_, now);
    }
  }
  return switched;
}

void VfoKnowledge::settled(ClientId id) {
  if (awayBy_ == id) awayBy_.reset();
}

void VfoKnowledge::forget() {
  vfos_ = {};
  awayBy_.reset();
  currentLearnt_ = {};
  knownLearnt_ = {};
  splitLearnt_ = {};
}

}  // namespace catdeck::hub
