#pragma once

#include "protocol/cat_vocabulary.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace catdeck {

// One CAT command: four parameter bytes P1..P4, then the opcode, sent in that order.
struct CatFrame {
  static constexpr std::size_t size = 5;
  std::array<std::uint8_t, size> bytes{};

  constexpr std::uint8_t opcode() const { return bytes[4]; }
  constexpr const std::uint8_t* data() const { return bytes.data(); }
  friend constexpr bool operator==(const CatFrame&, const CatFrame&) = default;
};

// The constant frame of a panel command, from kRigCommands.
CatFrame frame_for(RigCommand command);

// A frame with only the opcode and P1 set: the reads, PTT, split, VFO toggle, a mode.
constexpr CatFrame command_frame(std::uint8_t opcode, std::uint8_t p1 = 0) {
  return CatFrame{{p1, 0, 0, 0, opcode}};
}
// The wake-up bytes a radio that is off listens for, about 200 ms before the power-on frame.
inline constexpr CatFrame kWakeUpFrame{
    {kWakeUpByte, kWakeUpByte, kWakeUpByte, kWakeUpByte, kWakeUpByte}};
// The EEPROM read at `address` (P1 P2 = address, high byte first).
constexpr CatFrame eeprom_read_frame(std::uint16_t address) {
  return CatFrame{{static_cast<std::uint8_t>(address >> 8),
                   static_cast<std::uint8_t>(address & 0xFF), 0, 0, kOpReadEeprom}};
}
// The set-frequency frame for a count of 10 Hz steps (at most kMaxFrequencySteps).
CatFrame frequency_frame(std::uint32_t steps);

// The settings' frames, each with what Hamlib's FT-857 and FT-817 backends put in it; none for a
// value the radio does not take. A value in Hz goes as a count of 10 Hz steps, its last digit
// dropped (toward zero), as Hamlib drops it.
//
// Clarifier offset, -kMaxClarifierOffsetHz to kMaxClarifierOffsetHz: P1 00 (plus) or
// kClarifierMinus, P3 P4 the steps in BCD, opcode 0xF5 (-500 Hz is FF 00 00 50 F5).
std::optional<CatFrame> clarifier_offset_frame(std::int64_t hz);
// Repeater offset, 0 to kMaxRepeaterOffsetHz: the steps in eight BCD digits, opcode 0xF9
// (600 kHz is 00 06 00 00 F9).
std::optional<CatFrame> repeater_offset_frame(std::int64_t hz);
// CTCSS tone, one of kCtcssTones (tenths of a hertz): the same tone for transmit (P1 P2) and
// receive (P3 P4), four BCD digits each, opcode 0x0B (88.5 Hz is 08 85 08 85 0B).
std::optional<CatFrame> ctcss_tone_frame(std::uint32_t tenths);
// DCS code, one of kDcsCodes: the same code for transmit and receive, opcode 0x0C (DCS 023 is
// 00 23 00 23 0C).
std::optional<CatFrame> dcs_code_frame(std::uint32_t code);

// What those frames set, read back from a frame that went out; none for a frame of another
// opcode or with bytes that are no BCD. The tone and the code are the transmit ones (P1 P2).
std::optional<std::int32_t> clarifier_offset_of(const CatFrame& frame);
std::optional<std::uint32_t> repeater_offset_of(const CatFrame& frame);
std::optional<std::uint32_t> ctcss_tone_of(const CatFrame& frame);
std::optional<std::uint32_t> dcs_code_of(const CatFrame& frame);

enum class FrequencyUnit { kHz, Hz };

enum class FrequencyError {
  None,
  NotANumber,  // the text is not a whole number that fits 32 bits
  OutOfRange,  // negative, or 1000 MHz and above: the 8-digit field cannot carry it
};

// Largest count of 10 Hz steps the eight BCD digits carry: 999.99999 MHz.
inline constexpr std::int64_t kMaxFrequencySteps = 99'999'999;

struct FrequencyFrame {
  FrequencyError error = FrequencyError::None;
  CatFrame frame{};  // meaningful only when error is None

  bool ok() const { return error == FrequencyError::None; }
};

// The set-frequency frame for what the operator typed: the entry in kHz or Hz becomes a count
// of 10 Hz steps (kHz times 100, Hz divided by 10 toward zero), written as eight packed BCD
// digits into P1..P4, opcode 0x01.
FrequencyFrame frame_for_frequency(std::string_view text, FrequencyUnit unit);

}  // namespace catdeck
