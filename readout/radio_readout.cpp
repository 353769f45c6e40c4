#include "readout/radio_readout.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <cstdio>

namespace catdeck {
namespace {

constexpr std::int32_t kBaseRate = 4800;
constexpr std::chrono::milliseconds kPeriodAtBaseRate{500};
// Faster than this the radio, which takes some time per read, would only queue them.
constexpr std::chrono::milliseconds kShortestPeriod{100};

}  // namespace

std::chrono::milliseconds round_period(std::int32_t baudRate) {
  if (baudRate <= 0) return kPeriodAtBaseRate;
  const auto scaled = kPeriodAtBaseRate.count() * kBaseRate / baudRate;
  return std::max(kShortestPeriod, std::chrono::milliseconds(scaled));
}

RadioPoller::RadioPoller(RadioModel model, std::int32_t baudRate)
    : model_(model), period_(round_period(baudRate)) {}

CatFrame RadioPoller::nextRequest() const {
  switch (step_) {
    case Step::TxStatus:
      return command_frame(kOpReadTxStatus);
    case Step::RxStatus:
      return command_frame(kOpReadRxStatus);
    case Step::Vfo:
      return eeprom_read_frame(eeprom_read_address(eeprom_vfo(model_).address));
    case Step::Split:
      return eeprom_read_frame(eeprom_read_address(eeprom_split(model_).address));
    case Step::Frequency:
      break;
  }
  return command_frame(kOpReadFrequency);
}

RadioPoller::Step RadioPoller::following(Step step) const {
  const bool transmitting = state_.transmitting.value_or(false);
  switch (step) {
    case Step::Frequency:
      return Step::TxStatus;
    case Step::TxStatus:
      // While transmitting the transmit status carries split, and there is no receive status.
      return transmitting ? Step::Vfo : Step::RxStatus;
    case Step::RxStatus:
      return Step::Vfo;
    case Step::Vfo:
      return transmitting ? Step::Frequency : Step::Split;
    case Step::Split:
      break;
  }
  return Step::Frequency;
}

void RadioPoller::finished(const Answer& answer, ReadoutClock::time_point started,
                           ReadoutClock::time_point now) {
  using Status = Answer::Status;
  if (answer.status == Status::None || answer.status == Status::Failed) {
    // Silent: ask for the frequency now and then until it answers again.
    state_.answering = false;
    step_ = Step::Frequency;
    nextReadAt_ = roundStart_ = now + kSilentPeriod;
    return;
  }
  if (answer.status == Status::Complete) {
    state_.answering = true;
    take(answer);
  }
  // The next read waits at least as long as this one held the line.
  const auto held = now - started;
  step_ = following(step_);
  nextReadAt_ = now + held;
  if (step_ == Step::Frequency) {
    nextReadAt_ = std::max(nextReadAt_, roundStart_ + period_);
    roundStart_ = nextReadAt_;
  }
}

void RadioPoller::take(const Answer& answer) {
  const auto& bytes = answer.bytes;
  switch (answer.request.opcode()) {
    case kOpReadFrequency: {
      std::array<std::uint8_t, 5> raw{};
      std::copy_n(bytes.begin(), raw.size(), raw.begin());
      if (const auto value = decode_frequency_and_mode(raw)) state_.frequency = *value;
      break;  // digits that are not BCD: garbled, dropped
    }
    case kOpReadTxStatus: {
      const TxStatus tx = decode_tx_status(bytes[0]);
      state_.transmitting = tx.transmitting;
      if (tx.transmitting) {
        state_.power = tx.power;
        state_.split = tx.split;
        state_.rx.reset();
      } else {
        state_.power.reset();
      }
      break;
    }
    case kOpReadRxStatus:
      if (!state_.transmitting.value_or(false)) state_.rx = decode_rx_status(bytes[0]);
      break;
    case kOpReadEeprom: {
      const std::array<std::uint8_t, 2> raw{bytes[0], bytes[1]};
      const auto address =
          static_cast<std::uint16_t>(answer.request.bytes[0] << 8 | answer.request.bytes[1]);
      const EepromBit vfo = eeprom_vfo(model_);
      const EepromBit split = eeprom_split(model_);
      if (address == eeprom_read_address(vfo.address)) state_.vfoB = eeprom_bit_set(vfo, raw);
      if (address == eeprom_read_address(split.address)) state_.split = eeprom_bit_set(split, raw);
      break;
    }
  }
}

void RadioPoller::commandSent(std::uint8_t opcode, ReadoutClock::time_point now) {
  nextReadAt_ = std::max(nextReadAt_, now + std::chrono::milliseconds(settle_ms(model_, opcode)));
}

ReadoutClock::time_point RadioReadout::step(ReadoutClock::time_point now) {
  if (inFlight_) {
    const Answer answer = link_.answer();
    if (!answer.done()) return now + kAnswerCheck;
    inFlight_ = false;
    poller_.finished(answer, started_, now);
  }
  if (now < poller_.nextReadAt()) return poller_.nextReadAt();
  // A read this readout did not start (an earlier readout's, before the model changed) ends
  // first; its answer is not for this one.
  if (link_.reading() && !link_.answer().done()) return now + kAnswerCheck;
  started_ = now;
  const Answer sent = link_.startRead(poller_.nextRequest());
  inFlight_ = !sent.done();
  if (inFlight_) return now + kAnswerCheck;
  poller_.finished(sent, started_, now);
  return poller_.nextReadAt();
}

ReadoutTexts readout_texts(const RadioReading* state) {
  ReadoutTexts texts;
  texts.meterName = "S-meter";
  if (!state) return texts;
  const RadioReading& radio = *state;
  texts.answering = radio.answering;
  if (!radio.answering) texts.status = kNoAnswerText;
  if (radio.frequency) {
    texts.frequency = frequency_text(radio.frequency->steps) + " MHz";
    texts.mode = radio_mode_name(radio.frequency->mode);
  }
  if (radio.vfoB) texts.vfo = *radio.vfoB ? "VFO B" : "VFO A";
  if (radio.split) texts.split = *radio.split ? "Split on" : "Split off";
  if (radio.transmitting) texts.tx = *radio.transmitting ? "TX" : "RX";
  if (radio.power) {
    texts.meterName = "Power";
    texts.meter = "Power " + std::to_string(*radio.power);
    texts.meterValue = *radio.power;
  } else if (radio.rx) {
    texts.meter = s_meter_text(radio.rx->sMeter);
    texts.meterValue = radio.rx->sMeter;
  }
  return texts;
}

}  // namespace catdeck
