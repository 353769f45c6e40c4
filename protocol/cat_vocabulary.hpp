#pragma once

// The CAT vocabulary of the FT-857, FT-897, FT-817 and FT-818: every opcode this project sends,
// decodes or answers, the mode codes, and the commands of the control panel. Each fact is written
// here once; the panel, the sender, the virtual radio and the hub read it from here. Nothing here
// writes the radio's EEPROM (0xBC) or resets it (0xBE, which erases its alignment).

#include "protocol/radio_models.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace catdeck {

// Opcodes: the last byte of a frame.
inline constexpr std::uint8_t kOpLockOn = 0x00;
inline constexpr std::uint8_t kOpSetFrequency = 0x01;
inline constexpr std::uint8_t kOpSplitOn = 0x02;
inline constexpr std::uint8_t kOpReadFrequency = 0x03;  // answers frequency and mode, 5 bytes
inline constexpr std::uint8_t kOpClarifierOn = 0x05;
inline constexpr std::uint8_t kOpSetMode = 0x07;
inline constexpr std::uint8_t kOpPttOn = 0x08;
inline constexpr std::uint8_t kOpRepeaterShift = 0x09;  // P1: kRepeater* below
inline constexpr std::uint8_t kOpCtcssDcsMode = 0x0A;   // P1: kCtcssDcs* below
inline constexpr std::uint8_t kOpCtcssTone = 0x0B;      // P1 P2 TX tone, P3 P4 RX tone, BCD 0.1 Hz
inline constexpr std::uint8_t kOpDcsCode = 0x0C;        // P1 P2 TX code, P3 P4 RX code, BCD
inline constexpr std::uint8_t kOpPowerOn = 0x0F;        // after the wake-up bytes
inline constexpr std::uint8_t kOpLockOff = 0x80;
inline constexpr std::uint8_t kOpToggleVfo = 0x81;
inline constexpr std::uint8_t kOpSplitOff = 0x82;
inline constexpr std::uint8_t kOpClarifierOff = 0x85;
inline constexpr std::uint8_t kOpPttOff = 0x88;
inline constexpr std::uint8_t kOpPowerOff = 0x8F;
inline constexpr std::uint8_t kOpReadEeprom = 0xBB;    // P1 P2 address; answers 2 bytes
inline constexpr std::uint8_t kOpReadTxMeter = 0xBD;   // FT-817: 2 bytes keyed, 1 byte not
inline constexpr std::uint8_t kOpReadRxStatus = 0xE7;  // answers 1 byte
inline constexpr std::uint8_t kOpClarifierOffset = 0xF5;
inline constexpr std::uint8_t kOpReadTxStatus = 0xF7;  // answers 1 byte
inline constexpr std::uint8_t kOpRepeaterOffset = 0xF9;

// The byte a radio sends five of, about 200 ms before the power-on frame, to wake up.
inline constexpr std::uint8_t kWakeUpByte = 0xFF;

// P1 of the repeater shift frame.
inline constexpr std::uint8_t kRepeaterMinus = 0x09;
inline constexpr std::uint8_t kRepeaterPlus = 0x49;
inline constexpr std::uint8_t kRepeaterSimplex = 0x89;

// Which way the radio transmits from its receive frequency, by the repeater offset.
enum class RepeaterShift { Simplex, Minus, Plus };

// P1 of the CTCSS/DCS mode frame; which a model takes is in its row (toneModes).
inline constexpr std::uint8_t kCtcssDcsDcs = 0x0A;         // encoder and decoder
inline constexpr std::uint8_t kCtcssDcsDcsDecoder = 0x0B;  // FT-857
inline constexpr std::uint8_t kCtcssDcsDcsEncoder = 0x0C;  // FT-857
inline constexpr std::uint8_t kCtcssDcsCtcss = 0x2A;       // encoder and decoder
inline constexpr std::uint8_t kCtcssDcsDecoder = 0x3A;     // FT-857
inline constexpr std::uint8_t kCtcssDcsEncoder = 0x4A;
inline constexpr std::uint8_t kCtcssDcsOff = 0x8A;

// Each tone squelch mode and its P1.
struct ToneModeByte {
  ToneMode mode;
  std::uint8_t p1;
};
inline constexpr std::array<ToneModeByte, 7> kToneModeBytes = {{
    {ToneMode::Off, kCtcssDcsOff},
    {ToneMode::CtcssEncoder, kCtcssDcsEncoder},
    {ToneMode::Ctcss, kCtcssDcsCtcss},
    {ToneMode::CtcssDecoder, kCtcssDcsDecoder},
    {ToneMode::Dcs, kCtcssDcsDcs},
    {ToneMode::DcsEncoder, kCtcssDcsDcsEncoder},
    {ToneMode::DcsDecoder, kCtcssDcsDcsDecoder},
}};
constexpr std::uint8_t tone_mode_byte(ToneMode mode) {
  for (const ToneModeByte& row : kToneModeBytes)
    if (row.mode == mode) return row.p1;
  return kCtcssDcsOff;
}
constexpr std::optional<ToneMode> tone_mode_of(std::uint8_t p1) {
  for (const ToneModeByte& row : kToneModeBytes)
    if (row.p1 == p1) return row.mode;
  return std::nullopt;
}
constexpr std::uint8_t repeater_shift_byte(RepeaterShift shift) {
  return shift == RepeaterShift::Minus  ? kRepeaterMinus
         : shift == RepeaterShift::Plus ? kRepeaterPlus
                                        : kRepeaterSimplex;
}
constexpr std::optional<RepeaterShift> repeater_shift_of(std::uint8_t p1) {
  if (p1 == kRepeaterMinus) return RepeaterShift::Minus;
  if (p1 == kRepeaterPlus) return RepeaterShift::Plus;
  if (p1 == kRepeaterSimplex) return RepeaterShift::Simplex;
  return std::nullopt;
}

// P1 of the clarifier offset frame below the dial frequency: the radio takes any byte but 00 for
// minus, and Hamlib sends FF.
inline constexpr std::uint8_t kClarifierMinus = 0xFF;

// The clarifier offset the radio takes, either way of the dial frequency, and the repeater
// offset: both go in 10 Hz steps, as BCD digits (four for the clarifier, eight for the repeater).
inline constexpr std::int64_t kMaxClarifierOffsetHz = 9'990;
inline constexpr std::int64_t kMaxRepeaterOffsetHz = 99'990'000;  // 99.99 MHz

// The 50 CTCSS tones the radio takes, in tenths of a hertz, as Hamlib lists them for these
// models (its common_ctcss_list).
inline constexpr std::array<std::uint16_t, 50> kCtcssTones = {
    670,  693,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000,
    1035, 1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567,
    1598, 1622, 1655, 1679, 1713, 1738, 1773, 1799, 1835, 1862, 1899, 1928, 1966,
    1995, 2035, 2065, 2107, 2181, 2257, 2291, 2336, 2418, 2503, 2541};

// The 104 DCS codes the radio takes, as Hamlib lists them for these models: the code's three
// octal digits read as a decimal number (DCS 023 is 23), which is how the frame carries them.
inline constexpr std::array<std::uint16_t, 104> kDcsCodes = {
    23,  25,  26,  31,  32,  36,  43,  47,  51,  53,  54,  65,  71,  72,  73,  74,  114, 115,
    116, 122, 125, 131, 132, 134, 143, 145, 152, 155, 156, 162, 165, 172, 174, 205, 212, 223,
    225, 226, 243, 244, 245, 246, 251, 252, 255, 261, 263, 265, 266, 271, 274, 306, 311, 315,
    325, 331, 332, 343, 346, 351, 356, 364, 365, 371, 411, 412, 413, 423, 431, 432, 445, 446,
    452, 454, 455, 462, 464, 465, 466, 503, 506, 516, 523, 526, 532, 546, 565, 606, 612, 624,
    627, 631, 632, 654, 662, 664, 703, 712, 723, 731, 732, 734, 743, 754};

template <std::size_t N>
constexpr bool ascending(const std::array<std::uint16_t, N>& values) {
  for (std::size_t i = 1; i < N; ++i)
    if (values[i - 1] >= values[i]) return false;
  return true;
}
static_assert(ascending(kCtcssTones), "kCtcssTones must ascend: lookups search it");
static_assert(ascending(kDcsCodes), "kDcsCodes must ascend: lookups search it");

// Whether the radio takes the tone (tenths of a hertz) or the DCS code (its digits as a number).
bool is_ctcss_tone(std::uint32_t tenths);
bool is_dcs_code(std::uint32_t code);

// The radio drops a frame whose bytes are more than this far apart.
inline constexpr int kFrameGapMs = 200;

// The CAT rates the radio's menu offers, and the one it comes with.
inline constexpr std::array<std::int32_t, 3> kCatRates = {4800, 9600, 38400};
inline constexpr std::int32_t kDefaultBaudRate = 4800;

// Mode codes: P1 of the set-mode frame and the last byte of the frequency answer.
inline constexpr std::uint8_t kModeLsb = 0x00;
inline constexpr std::uint8_t kModeUsb = 0x01;
inline constexpr std::uint8_t kModeCw = 0x02;
inline constexpr std::uint8_t kModeCwReverse = 0x03;
inline constexpr std::uint8_t kModeAm = 0x04;
inline constexpr std::uint8_t kModeWfm = 0x06;  // receive only; the virtual radio does not take it
inline constexpr std::uint8_t kModeFm = 0x08;
inline constexpr std::uint8_t kModeDig = 0x0A;
inline constexpr std::uint8_t kModePkt = 0x0C;
inline constexpr std::uint8_t kModeFmNarrow = 0x88;
// The bit of a mode code that says the narrow filter is on.
inline constexpr std::uint8_t kModeNarrowBit = 0x80;

struct ModeInfo {
  std::uint8_t code;
  std::string_view name;  // as the radio's display and our tools show it
};

// The modes the virtual radio takes.
inline constexpr std::array<ModeInfo, 9> kModes = {{
    {kModeLsb, "LSB"},
    {kModeUsb, "USB"},
    {kModeCw, "CW"},
    {kModeCwReverse, "CW-R"},
    {kModeAm, "AM"},
    {kModeFm, "FM"},
    {kModeFmNarrow, "FM-N"},
    {kModeDig, "DIG"},
    {kModePkt, "PKT"},
}};

// The mode's name as the radio shows it ("CW-R"), or empty for a code not in the table.
std::string_view radio_mode_name(std::uint8_t code);

// The commands that are one constant frame each: the control panel's buttons, and the words of
// catdeck-send (and the hub's requests) for the clarifier, the repeater shift and the tone mode.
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
  ClarifierOn,
  ClarifierOff,
  ShiftMinus,
  ShiftPlus,
  ShiftSimplex,
  ToneOff,
  ToneEncoder,
  ToneSquelch,
  ToneDecoder,
  DcsSquelch,
  DcsEncoder,
  DcsDecoder,
};

struct RigCommandInfo {
  RigCommand command;
  std::uint8_t p1;  // P2..P4 are zero
  std::uint8_t opcode;
  std::string_view word;      // catdeck-send's command word
  std::string_view argument;  // the word after it, or empty when it takes none
  std::string_view name;      // for people
};

// In the order of RigCommand, so that a command is its own index.
inline constexpr std::array<RigCommandInfo, 22> kRigCommands = {{
    {RigCommand::ModeLsb, kModeLsb, kOpSetMode, "mode", "lsb", "Mode LSB"},
    {RigCommand::ModeUsb, kModeUsb, kOpSetMode, "mode", "usb", "Mode USB"},
    {RigCommand::ModeCw, kModeCw, kOpSetMode, "mode", "cw", "Mode CW"},
    {RigCommand::ModeFm, kModeFm, kOpSetMode, "mode", "fm", "Mode FM"},
    {RigCommand::ModeDig, kModeDig, kOpSetMode, "mode", "dig", "Mode DIG"},
    {RigCommand::LockOn, 0, kOpLockOn, "lock", "", "Lock on"},
    {RigCommand::LockOff, 0, kOpLockOff, "unlock", "", "Lock off"},
    {RigCommand::ToggleVfo, 0, kOpToggleVfo, "vfo", "", "Toggle VFO A/B"},
    {RigCommand::SplitOn, 0, kOpSplitOn, "split", "on", "Split on"},
    {RigCommand::SplitOff, 0, kOpSplitOff, "split", "off", "Split off"},
    {RigCommand::ClarifierOn, 0, kOpClarifierOn, "clar", "on", "Clarifier on"},
    {RigCommand::ClarifierOff, 0, kOpClarifierOff, "clar", "off", "Clarifier off"},
    {RigCommand::ShiftMinus, kRepeaterMinus, kOpRepeaterShift, "shift", "minus",
     "Repeater shift minus"},
    {RigCommand::ShiftPlus, kRepeaterPlus, kOpRepeaterShift, "shift", "plus",
     "Repeater shift plus"},
    {RigCommand::ShiftSimplex, kRepeaterSimplex, kOpRepeaterShift, "shift", "simplex", "Simplex"},
    {RigCommand::ToneOff, kCtcssDcsOff, kOpCtcssDcsMode, "tone-mode", "off", "Tone and DCS off"},
    {RigCommand::ToneEncoder, kCtcssDcsEncoder, kOpCtcssDcsMode, "tone-mode", "enc",
     "CTCSS encoder"},
    {RigCommand::ToneSquelch, kCtcssDcsCtcss, kOpCtcssDcsMode, "tone-mode", "encdec",
     "CTCSS encoder and decoder"},
    {RigCommand::ToneDecoder, kCtcssDcsDecoder, kOpCtcssDcsMode, "tone-mode", "dec",
     "CTCSS decoder"},
    {RigCommand::DcsSquelch, kCtcssDcsDcs, kOpCtcssDcsMode, "tone-mode", "dcs",
     "DCS encoder and decoder"},
    {RigCommand::DcsEncoder, kCtcssDcsDcsEncoder, kOpCtcssDcsMode, "tone-mode", "dcs-enc",
     "DCS encoder"},
    {RigCommand::DcsDecoder, kCtcssDcsDcsDecoder, kOpCtcssDcsMode, "tone-mode", "dcs-dec",
     "DCS decoder"},
}};

constexpr bool rig_commands_in_order() {
  for (std::size_t i = 0; i < kRigCommands.size(); ++i)
    if (static_cast<std::size_t>(kRigCommands[i].command) != i) return false;
  return true;
}
static_assert(rig_commands_in_order(), "kRigCommands must follow the order of RigCommand");

// The entry of a command. The enum's values are the table's rows; any other value is a
// programming error and stops the program rather than send a guessed frame.
const RigCommandInfo& rig_command_info(RigCommand command);

}  // namespace catdeck
