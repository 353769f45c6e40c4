#pragma once

// What the radio says about itself, read over the link while the window shows it: frequency
// and mode, receive or transmit status, the VFO and split. Plain C++: the caller passes the
// time, and arms its one timer at the time step() returns.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "serial/serial_link.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace catdeck {

using ReadoutClock = std::chrono::steady_clock;

// What the radio has told; an empty field is not known yet.
struct RadioReading {
  std::optional<FrequencyAndMode> frequency;
  std::optional<bool> vfoB;
  std::optional<bool> split;
  std::optional<bool> transmitting;
  std::optional<RxStatus> rx;         // while receiving
  std::optional<std::uint8_t> power;  // while transmitting, 0..15
  // False from a read that got no answer until the next one that does.
  bool answering = true;

  friend bool operator==(const RadioReading&, const RadioReading&) = default;
};

// The readout's one text of its own, shown while the radio does not answer.
inline constexpr std::string_view kNoAnswerText = "no answer from the radio";

// One round reads every value once; a round starts this often at a rate (about twice a second
// at 4800, faster at higher rates), but each read also waits at least as long as the one
// before it held the line, so that polling never takes more than half of the line's time.
std::chrono::milliseconds round_period(std::int32_t baudRate);
// While the radio does not answer, one frequency read this often until it does.
inline constexpr std::chrono::milliseconds kSilentPeriod{2000};
// How often an answer still due is looked for.
inline constexpr std::chrono::milliseconds kAnswerCheck{5};

// What to read, and when, from what the answers said. Decodes answers with cat_answers; a
// garbled or short answer is dropped.
class RadioPoller {
 public:
  RadioPoller(RadioModel model, std::int32_t baudRate);

  CatFrame nextRequest() const;
  ReadoutClock::time_point nextReadAt() const { return nextReadAt_; }
  // A read's final answer: its request was handed to the link at `started`, `now` is when the
  // answer was final.
  void finished(const Answer& answer, ReadoutClock::time_point started,
                ReadoutClock::time_point now);
  // A command went out at `now`: the next read waits until the radio has taken it.
  void commandSent(std::uint8_t opcode, ReadoutClock::time_point now);
  const RadioReading& state() const { return state_; }

 private:
  enum class Step { Frequency, TxStatus, RxStatus, Vfo, Split };
  void take(const Answer& answer);
  Step following(Step step) const;

  RadioModel model_;
  std::chrono::milliseconds period_;
  RadioReading state_;
  Step step_ = Step::Frequency;
  ReadoutClock::time_point roundStart_{};
  ReadoutClock::time_point nextReadAt_{};
};

// The poller on a link: starts each read when it is due and collects its answer.
class RadioReadout {
 public:
  RadioReadout(SerialLink& link, RadioModel model, std::int32_t baudRate)
      : link_(link), poller_(model, baudRate) {}

  // Does what is due at `now`; returns when to be called again.
  ReadoutClock::time_point step(ReadoutClock::time_point now);
  void commandSent(std::uint8_t opcode, ReadoutClock::time_point now) {
    poller_.commandSent(opcode, now);
  }
  const RadioReading& state() const { return poller_.state(); }

 private:
  SerialLink& link_;
  RadioPoller poller_;
  ReadoutClock::time_point started_{};
  bool inFlight_ = false;
};

// What the readout shows of a state (null: nothing polled); an empty text for what is not known.
struct ReadoutTexts {
  std::string frequency;   // "145.72500 MHz"
  std::string mode;        // "FM"
  std::string vfo;         // "VFO A"
  std::string split;       // "Split on"
  std::string tx;          // "RX" or "TX"
  std::string meterName;   // "S-meter", or "Power" while transmitting
  std::string meter;       // "S9+20", "Power 8"
  int meterValue = 0;      // 0..15
  std::string status;      // kNoAnswerText while the radio does not answer
  bool answering = false;  // false greys the readout out

  friend bool operator==(const ReadoutTexts&, const ReadoutTexts&) = default;
};
ReadoutTexts readout_texts(const RadioReading* state);

}  // namespace catdeck
