#pragma once

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::sim {

// Time as the caller's clock gives it, from any fixed start. The radio never reads a clock of
// its own, so the same bytes at the same times always give the same events.
using Micros = std::chrono::microseconds;

// What the virtual radio keeps. Frequencies and offsets are counts of 10 Hz steps, as on the
// wire; tones are tenths of a hertz; DCS codes are their three digits read as a number.
struct RadioState {
  bool powerOn = true;
  std::uint32_t frequencyA = 707'400;     // 7.07400 MHz
  std::uint32_t frequencyB = 14'572'500;  // 145.72500 MHz
  std::uint8_t modeA = kModeUsb;
  std::uint8_t modeB = kModeFm;
  bool vfoB = false;
  bool locked = false;
  bool split = false;
  bool transmitting = false;
  bool clarifier = false;
  std::int32_t clarifierOffset = 0;  // negative: below the dial frequency
  std::uint8_t repeaterShift = kRepeaterSimplex;
  std::uint32_t repeaterOffset = 60'000;  // 600 kHz
  std::uint8_t toneMode = kCtcssDcsOff;   // P1 of the CTCSS/DCS mode frame
  std::uint16_t ctcssTx = 885;            // 88.5 Hz
  std::uint16_t ctcssRx = 885;
  std::uint16_t dcsTx = 23;  // DCS 023
  std::uint16_t dcsRx = 23;
  DigitalMode digitalMode = DigitalMode::UserUpper;  // what DIG means; no CAT command sets it

  std::uint32_t frequency() const { return vfoB ? frequencyB : frequencyA; }
  std::uint8_t mode() const { return vfoB ? modeB : modeA; }
  friend bool operator==(const RadioState&, const RadioState&) = default;
};

// A state the radio can be in: frequencies the eight BCD digits carry, known modes, shift and
// tone mode.
bool is_valid(const RadioState& state);

// "145.72500 MHz" for 14572500 steps.
std::string format_frequency(std::uint32_t steps);

// What the meters show; fixed for a run (the sim has no antenna), set by the operator.
struct Meters {
  RxStatus rx{.sMeter = 5};                    // S5, squelch open
  TxMeter tx{.power = 8, .alc = 3, .swr = 1};  // while keyed
};

struct RadioOptions {
  // Whose EEPROM map the read command answers from: one model's, or by default every model's
  // (where two keep something at the same address they keep the same thing there, so clients
  // of any model find what they read).
  std::optional<RadioModel> model;
  // Answer every command that is not a read with one byte, 0x00 (0xF0 when refused), as newer
  // FT-817s do. The wake-up and power-on frames are never answered.
  bool ack = false;
  Meters meters;
};

// One thing the radio did with what arrived: took a frame, or dropped a partial one.
struct RadioEvent {
  enum class Kind { Frame, Dropped };
  Kind kind = Kind::Frame;
  std::vector<std::uint8_t> bytes;   // the frame, or the partial frame dropped
  std::string command;               // FREQ, MODE, ..., UNKNOWN, DROPPED: see the README
  std::string text;                  // one line for the operator
  std::vector<std::uint8_t> answer;  // what the radio sends back
  RadioState state;                  // the state after it
};

// The radio's side of the link: takes the bytes that arrive as five-byte frames (opcode last),
// keeps the state and answers the read commands. A partial frame whose next byte comes more
// than kFrameGapMs later is dropped, as the radio does. While off it acts on nothing but the
// wake-up bytes and the power-on frame after them.
class VirtualRadio {
 public:
  explicit VirtualRadio(RadioOptions options = {}) : options_(options) {}

  // Takes any number of bytes that arrived at `now`; returns one event for each frame they
  // complete, after a drop event when a partial frame waited too long for them.
  std::vector<RadioEvent> feed(const std::uint8_t* data, std::size_t size, Micros now);
  // Drops the partial frame if it has waited too long at `now`: the radio's side of a sender
  // that stopped half-way. feed() does the same when the next byte comes.
  std::optional<RadioEvent> expire(Micros now);
  // When the partial frame, if any, is due to be dropped.
  std::optional<Micros> partialDeadline() const;

  RadioEvent apply(const CatFrame& frame);

  const RadioState& state() const { return state_; }
  std::size_t pending() const { return partialSize_; }

  // The radio's EEPROM as the read command sees it: the current VFO, split and the digital
  // sub-mode where the served models keep them, zero elsewhere.
  std::uint8_t eeprom(std::uint16_t address) const;

 private:
  RadioEvent drop(Micros gap);
  void applyWhileOff(const CatFrame& frame, RadioEvent& event);
  // Fills in the event's command, text and answer; false when the command is refused.
  bool applyCommand(const CatFrame& frame, RadioEvent& event);
  // The same for a read; false, and nothing done, when the frame is no read.
  bool applyRead(const CatFrame& frame, RadioEvent& event);

  RadioOptions options_;
  RadioState state_;
  bool awake_ = false;  // the wake-up bytes came while off
  CatFrame partial_{};
  std::size_t partialSize_ = 0;
  Micros lastByte_{};
};

// One JSON object on one line: the event, its bytes, the decoded command, the answer and the
// state after it.
std::string to_json(const RadioEvent& event);

}  // namespace catdeck::sim
