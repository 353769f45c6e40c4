#pragma once

#include "protocol/cat_frame.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace catdeck::sim {

// What the virtual radio keeps. Frequencies are counts of 10 Hz steps, as on the wire.
struct RadioState {
  std::uint32_t frequencyA = 707'400;     // 7.07400 MHz
  std::uint32_t frequencyB = 14'572'500;  // 145.72500 MHz
  bool vfoB = false;
  std::uint8_t mode = kModeUsb;
  bool locked = false;
  bool split = false;
  bool transmitting = false;

  std::uint32_t frequency() const { return vfoB ? frequencyB : frequencyA; }
  friend bool operator==(const RadioState&, const RadioState&) = default;
};

// A state the radio can be in: frequencies the eight BCD digits carry and a known mode.
bool is_valid(const RadioState& state);

// The mode's name, or an empty string for a code the radio does not know.
std::string mode_name(std::uint8_t code);

// "145.72500 MHz" for 14572500 steps.
std::string format_frequency(std::uint32_t steps);

// One frame as the radio took it.
struct FrameEvent {
  CatFrame frame;
  std::string command;  // FREQ, MODE, LOCK, VFO, SPLIT, PTT, READ_FREQ, READ_RX, READ_TX,
                        // READ_EEPROM, or UNKNOWN
  std::string text;     // one line for the operator
  std::vector<std::uint8_t> answer;  // what the radio sends back
};

// The radio's side of the link: takes the bytes that arrive as consecutive five-byte frames
// (opcode last), keeps the state and answers the read commands. With `ack`, every command that
// sets something is answered with one 0x00 byte.
class VirtualRadio {
 public:
  explicit VirtualRadio(bool ack = false) : ack_(ack) {}

  // Takes any number of bytes; returns one event for each frame they complete.
  std::vector<FrameEvent> feed(const std::uint8_t* data, std::size_t size);
  FrameEvent apply(const CatFrame& frame);

  const RadioState& state() const { return state_; }
  std::size_t pending() const { return partialSize_; }

  // The radio's EEPROM as the read command sees it: bit 0 of 0x0068 is the current VFO.
  std::uint8_t eeprom(std::uint16_t address) const;

 private:
  // Lock, VFO and split, as the panel's command table has them; false for any other frame.
  bool applyPanelCommand(const CatFrame& frame, FrameEvent& event);

  RadioState state_;
  bool ack_;
  CatFrame partial_{};
  std::size_t partialSize_ = 0;
};

// One JSON object on one line: the frame's bytes, the decoded command, the answer and the state
// after it.
std::string to_json(const FrameEvent& event, const RadioState& state);

}  // namespace catdeck::sim
