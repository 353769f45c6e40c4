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
  if (awayBy_ && facts.current) facts.current = other(*facts.current);
  return facts;
}

void VfoKnowledge::sent(const CatFrame& frame, ClientId origin, bool togglesBack,
                        bool transmitting) {
  if (frame.opcode() == kOpPowerOff) {
    vfos_ = {};
    return;
  }
  if (!vfos_.current) return;
  std::optional<FrequencyAnswer>& current = vfos_.of(*vfos_.current);
  switch (frame.opcode()) {
    case kOpToggleVfo:
      vfos_.current = other(*vfos_.current);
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
      } else {
        (*current)[4] = frame.bytes[0];
      }
      break;
    default:
      break;
  }
}

bool VfoKnowledge::answered(const CatFrame& read, const std::vector<std::uint8_t>& answer) {
  const EepromBit vfo = eeprom_vfo(model_);
  if (read.opcode() == kOpReadFrequency && answer.size() == 5 && vfos_.current) {
    FrequencyAnswer known{};
    std::copy(answer.begin(), answer.end(), known.begin());
    vfos_.of(*vfos_.current) = known;
  } else if (read == eeprom_read_frame(eeprom_read_address(vfo.address)) && answer.size() == 2) {
    const Vfo current = current_vfo(model_, {answer[0], answer[1]});
    const bool switched = vfos_.current && *vfos_.current != current;
    if (switched) vfos_.known = {};
    vfos_.current = current;
    return switched;
  }
  return false;
}

void VfoKnowledge::settled(ClientId id) {
  if (awayBy_ == id) awayBy_.reset();
}

void VfoKnowledge::forget() {
  vfos_ = {};
  awayBy_.reset();
}

}  // namespace catdeck::hub
