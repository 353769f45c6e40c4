#pragma once

#include <array>
#include <cstdint>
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

// The fixed commands of the control panel. Every one is a constant frame.
enum class RigCommand {
  ModeLsb,
  ModeUsb,
  ModeCw,
  ModeFm,
  ModeDig,
  LockOn,
  LockOff,
  ToggleVfo,
  SplitOn,
  SplitOff,
};

// Opcodes of the commands the control panel sends.
inline constexpr std::uint8_t kOpLockOn = 0x00;
inline constexpr std::uint8_t kOpSetFrequency = 0x01;
inline constexpr std::uint8_t kOpSplitOn = 0x02;
inline constexpr std::uint8_t kOpSetMode = 0x07;
inline constexpr std::uint8_t kOpLockOff = 0x80;
inline constexpr std::uint8_t kOpToggleVfo = 0x81;
inline constexpr std::uint8_t kOpSplitOff = 0x82;

// The mode codes carried in P1 of the set-mode frame.
inline constexpr std::uint8_t kModeLsb = 0x00;
inline constexpr std::uint8_t kModeUsb = 0x01;
inline constexpr std::uint8_t kModeCw = 0x02;
inline constexpr std::uint8_t kModeFm = 0x08;
inline constexpr std::uint8_t kModeDig = 0x0A;

CatFrame frame_for(RigCommand command);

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
