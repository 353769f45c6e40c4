#include "tools/hub/core/radio_operation.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "protocol/radio_models.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace catdeck::hub {
namespace {

// A frequency in Hz the model can tune to, in the radio's 10 Hz steps; none for anything else.
std::optional<std::uint32_t> tunable_steps(RadioModel model, double hz) {
  const double steps = std::round(hz / 10);
  if (!std::isfinite(hz) || steps <= 0 || steps > static_cast<double>(kMaxFrequencySteps) ||
      !can_tune(model, static_cast<std::uint64_t>(steps) * 10))
    return std::nullopt;
  return static_cast<std::uint32_t>(steps);
}

std::array<std::uint8_t, 2> two(const std::vector<std::uint8_t>& bytes) {
  return {bytes.size() > 0 ? bytes[0] : std::uint8_t{0},
          bytes.size() > 1 ? bytes[1] : std::uint8_t{0}};
}

}  // namespace

Vfo current_vfo(RadioModel model, const std::array<std::uint8_t, 2>& answer) {
  return eeprom_bit_set(eeprom_vfo(model), answer) ? Vfo::B : Vfo::A;
}

RadioOperation::RadioOperation(const RadioRequest& request, const RadioFacts& radio,
                               ClientChoices choices)
    : request_(request), radio_(radio), choices_(choices) {
  step();
}

void RadioOperation::finish() {
  need_.reset();
  holdsLine_ = false;
}

void RadioOperation::error(Failure failure) {
  outcome_.failure = failure;
  finish();
}

void RadioOperation::update(const RadioFacts& radio) { radio_ = radio; }

void RadioOperation::answer(const std::vector<std::uint8_t>& bytes) {
  if (done()) return;
  answers_.push_back(bytes);
  step();
}

void RadioOperation::fail(Failure failure) {
  if (done()) return;
  // No answer to the power status's read: the radio is off, which is its result.
  if (request_.action == Action::GetPowerStatus && failure == Failure::TimedOut) {
    outcome_.result.powerOn = false;
    return finish();
  }
  error(failure);
}

std::optional<Vfo> RadioOperation::target() const {
  if (!radio_.vfos.current) return std::nullopt;
  const Vfo own = choices_.vfo.value_or(*radio_.vfos.current);
  switch (request_.vfo) {
    case VfoTarget::A:
      return Vfo::A;
    case VfoTarget::B:
      return Vfo::B;
    case VfoTarget::Other:
      return other(own);
    case VfoTarget::Split:
      // The radio transmits split on the VFO it is not on, whichever the client chose meanwhile.
      return other(*radio_.vfos.current);
    case VfoTarget::Current:
      break;
  }
  return own;
}

void RadioOperation::plan(std::optional<Vfo> vfo, const std::vector<CatFrame>& sets, bool reads) {
  const CatFrame toggle = command_frame(kOpToggleVfo);
  const CatFrame read = command_frame(kOpReadFrequency);
  std::vector<CatFrame> frames;
  planFrom_ = answers_.size();
  if (!vfo || vfo == radio_.vfos.current) {
    frames = sets;
    if (reads) {
      planRead_ = frames.size();
      frames.push_back(read);
    }
  } else if (sets.empty() && radio_.vfos.of(*vfo)) {
    planKnown_ = radio_.vfos.of(*vfo);
  } else {
    // Also after a set: what the VFO holds then is what the hub knows of it from now on.
    if (sets.empty()) learning_ = vfo;
    frames.push_back(toggle);
    frames.insert(frames.end(), sets.begin(), sets.end());
    planRead_ = frames.size();
    frames.push_back(read);
    frames.push_back(toggle);
  }
  plan_ = std::move(frames);
}

bool RadioOperation::stepPlan() {
  const std::size_t at = answers_.size() - planFrom_;
  if (at >= plan_->size()) {
    holdsLine_ = false;  // what follows the toggle back may share the line
    return false;
  }
  holdsLine_ = plan_->front().opcode() == kOpToggleVfo;  // until the request is done
  need_ = (*plan_)[at];
  return true;
}

bool RadioOperation::togglesBack() const {
  return plan_ && plan_->size() > 2 && plan_->front().opcode() == kOpToggleVfo &&
         plan_->back().opcode() == kOpToggleVfo;
}

bool RadioOperation::learnt(const RadioFacts& radio) {
  if (!learning_ || answers_.size() != planFrom_ || !radio.vfos.of(*learning_)) return false;
  update(radio);
  planKnown_ = radio.vfos.of(*learning_);
  planRead_.reset();
  learning_.reset();
  plan_->clear();
  holdsLine_ = false;
  step();
  return true;
}

std::optional<FrequencyAnswer> RadioOperation::planned() const {
  if (planKnown_) return planKnown_;
  if (!planRead_) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = answers_[planFrom_ + *planRead_];
  if (bytes.size() != 5) return std::nullopt;
  FrequencyAnswer answer{};
  std::copy(bytes.begin(), bytes.end(), answer.begin());
  return answer;
}

Vfo RadioOperation::vfoRead(std::size_t at) const {
  return current_vfo(radio_.model, two(answers_[at]));
}

AnswerPart RadioOperation::partUsed() const {
  return request_.action == Action::GetFrequency && need_ && need_->opcode() == kOpReadFrequency
             ? AnswerPart::Frequency
             : AnswerPart::Whole;
}

// Works out the next frame from the answers so far, or the outcome.
void RadioOperation::step() {
  const std::size_t stage = answers_.size();
  const RadioModel model = radio_.model;
  const CatFrame readVfo = eeprom_read_frame(eeprom_read_address(eeprom_vfo(model).address));
  const CatFrame readSplit = eeprom_read_frame(eeprom_read_address(eeprom_split(model).address));
  RadioResult& result = outcome_.result;
  auto need = [this](const CatFrame& frame) { need_ = frame; };

  // The requests on one VFO: the current one learnt first, then their frames as planned.
  auto onVfo = [&](const std::vector<CatFrame>& sets, bool reads) -> bool {
    if (!plan_ && !choices_.vfo && request_.vfo == VfoTarget::Current) {
      plan(std::nullopt, sets, reads);  // the current VFO, whichever it is
    } else if (!plan_) {
      if (!radio_.vfos.current && stage == 0) {
        need(readVfo);
        return true;
      }
      if (!radio_.vfos.current) radio_.vfos.current = vfoRead(0);
      plan(*target(), sets, reads);
    }
    return stepPlan();
  };
  // The frequency and mode a read on the VFO gave, into the result; false when they cannot be
  // read.
  auto readVfoValues = [&]() -> bool {
    const auto answer = planned();
    const auto decoded = answer ? decode_frequency_and_mode(*answer) : std::nullopt;
    if (!decoded) {
      error(Failure::Unreadable);
      return false;
    }
    result.hz = std::uint64_t{decoded->steps} * 10;
    result.mode = decoded->mode;
    return true;
  };
  // The VFO ChooseVfo and SwitchVfo name; none for one they cannot go to.
  auto named = [this]() -> std::optional<Vfo> {
    if (request_.vfo == VfoTarget::A) return Vfo::A;
    if (request_.vfo == VfoTarget::B) return Vfo::B;
    return std::nullopt;
  };

  switch (request_.action) {
    case Action::GetFrequencyMode:
    case Action::GetFrequency:
      if (onVfo({}, true)) return;
      if (readVfoValues()) finish();
      return;
    case Action::GetFrequencyModeSplit: {
      if (onVfo({}, true)) return;
      const std::size_t splitAt = planFrom_ + plan_->size();
      if (stage == splitAt) return need(readSplit);
      if (!readVfoValues()) return;
      result.split = eeprom_bit_set(eeprom_split(model), two(answers_[splitAt]));
      return finish();
    }
    case Action::SetFrequency: {
      const auto steps = tunable_steps(model, request_.hz);
      if (!steps) return error(Failure::InvalidValue);
      if (onVfo({frequency_frame(*steps)}, false)) return;
      return finish();
    }
    case Action::SetMode:
      if (onVfo({command_frame(kOpSetMode, request_.mode)}, false)) return;
      return finish();
    case Action::SetFrequencyMode: {
      const auto steps = tunable_steps(model, request_.hz);
      if (!steps) return error(Failure::InvalidValue);
      if (onVfo({frequency_frame(*steps), command_frame(kOpSetMode, request_.mode)}, false)) return;
      return finish();
    }
    case Action::GetVfo:
      if (choices_.vfo) {
        result.vfo = *choices_.vfo;
        return finish();
      }
      if (stage == 0) return need(readVfo);
      result.vfo = vfoRead(0);
      return finish();
    case Action::ChooseVfo: {
      // Only chosen: the radio stays where it is while the client reads, and goes there when
      // the client leaves it chosen.
      if (request_.vfo == VfoTarget::Current) return finish();
      const auto vfo = named();
      if (!vfo) return error(Failure::InvalidValue);
      if (!radio_.vfos.current && stage == 0) return need(readVfo);
      choices_.vfo = vfo;
      return finish();
    }
    case Action::SwitchVfo: {
      const auto vfo = named();
      if (!vfo) return error(Failure::InvalidValue);
      if (!plan_) {
        if (!radio_.vfos.current && stage == 0) return need(readVfo);
        if (!radio_.vfos.current) radio_.vfos.current = vfoRead(0);
        planFrom_ = stage;
        plan_.emplace();
        if (*radio_.vfos.current != *vfo) plan_->push_back(command_frame(kOpToggleVfo));
      }
      // A toggle that stays there holds no line: nothing of this request follows it.
      if (stage - planFrom_ < plan_->size()) return need((*plan_)[stage - planFrom_]);
      choices_.vfo.reset();
      return finish();
    }
    case Action::GetPtt: {
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      const TxStatus tx = decode_tx_status(two(answers_[0])[0]);
      result.ptt = tx.transmitting;
      result.power = tx.transmitting ? tx.power : 0;
      return finish();
    }
    case Action::GetDcd:
      if (stage == 0) return need(command_frame(kOpReadRxStatus));
      result.squelchOpen = !decode_rx_status(two(answers_[0])[0]).squelchClosed;
      return finish();
    case Action::GetStrength:
      if (stage == 0) return need(command_frame(kOpReadRxStatus));
      result.sMeter = decode_rx_status(two(answers_[0])[0]).sMeter;
      return finish();
    case Action::GetSplit: {
      // Split while transmitting is in the TX status; while receiving, in the EEPROM. The TX VFO
      // is the other one when split is on.
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      const TxStatus tx = decode_tx_status(two(answers_[0])[0]);
      if (!tx.transmitting && stage == 1) return need(readSplit);
      result.split =
          tx.transmitting ? tx.split : eeprom_bit_set(eeprom_split(model), two(answers_[1]));
      const std::size_t vfoAt = tx.transmitting ? 1 : 2;
      if (stage == vfoAt) return need(readVfo);
      const Vfo current = vfoRead(vfoAt);
      result.txVfo = result.split ? other(current) : current;
      return finish();
    }
    case Action::GetPowerStatus:
      // A radio that answers is on: while the hub takes it for silent or off, a read asks it.
      if (radio_.silent && stage == 0) return need(command_frame(kOpReadTxStatus));
      result.powerOn = true;
      return finish();
    case Action::SetPowerStatus:
      if (!request_.on) return stage == 0 ? need(command_frame(kOpPowerOff)) : finish();
      holdsLine_ = true;  // the wake-up bytes and the power-on frame go out together
      if (stage == 0) return need(kWakeUpFrame);
      if (stage == 1) return need(command_frame(kOpPowerOn));
      return finish();
    case Action::SetPtt: {
      // Transmitting on the VFO the client chose: the radio goes there first.
      const bool chosen = request_.on && choices_.vfo;
      if (!plan_) {
        if (chosen && !radio_.vfos.current && stage == 0) return need(readVfo);
        if (chosen && !radio_.vfos.current) radio_.vfos.current = vfoRead(0);
        const bool moves = chosen && *choices_.vfo != *radio_.vfos.current;
        std::vector<CatFrame> frames;
        if (moves) frames.push_back(command_frame(kOpToggleVfo));
        frames.push_back(command_frame(request_.on ? kOpPttOn : kOpPttOff));
        planFrom_ = stage;
        plan_ = std::move(frames);
      }
      if (stepPlan()) return;
      return finish();
    }
    case Action::SetSplit:
      if (stage > 0) return finish();
      return need(command_frame(request_.on ? kOpSplitOn : kOpSplitOff));
  }
}

}  // namespace catdeck::hub
