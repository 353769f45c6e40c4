#include "tools/send/commands.hpp"

#include <gtest/gtest.h>

namespace catdeck::send {
namespace {

using Words = std::vector<std::string>;

TEST(ParseCommands, EveryCommandInOrder) {
  const ParsedCommands parsed = parse_commands(
      {"freq",  "145725", "mode", "USB",      "lock", "unlock", "vfo",  "split", "on",
       "split", "OFF",    "freq", "14074990", "hz",   "freq",   "7074", "kHz",   "mode",
       "lsb",   "mode",   "cw",   "mode",     "fm",   "mode",   "dig"});
  ASSERT_EQ(parsed.error, "");
  const std::vector<CatFrame> expected = {
      frame_for_frequency("145725", FrequencyUnit::kHz).frame,
      frame_for(RigCommand::ModeUsb),
      frame_for(RigCommand::LockOn),
      frame_for(RigCommand::LockOff),
      frame_for(RigCommand::ToggleVfo),
      frame_for(RigCommand::SplitOn),
      frame_for(RigCommand::SplitOff),
      frame_for_frequency("14074990", FrequencyUnit::Hz).frame,
      frame_for_frequency("7074", FrequencyUnit::kHz).frame,
      frame_for(RigCommand::ModeLsb),
      frame_for(RigCommand::ModeCw),
      frame_for(RigCommand::ModeFm),
      frame_for(RigCommand::ModeDig),
  };
  EXPECT_EQ(parsed.frames, expected);
}

// The settings' words, each against the frame Hamlib's FT-857 backend sends for the same
// setting (or, where Hamlib has none, the frame of the radio's CAT table).
TEST(ParseCommands, SettingsSendTheRadiosFrames) {
  using Bytes = std::array<std::uint8_t, 5>;
  const std::pair<Words, Bytes> table[] = {
      {{"clar", "on"}, {0x00, 0x00, 0x00, 0x00, 0x05}},
      {{"CLAR", "Off"}, {0x00, 0x00, 0x00, 0x00, 0x85}},
      {{"clar-offset", "1250"}, {0x00, 0x00, 0x01, 0x25, 0xF5}},
      {{"clar-offset", "-500"}, {0xFF, 0x00, 0x00, 0x50, 0xF5}},
      {{"clar-offset", "+9990"}, {0x00, 0x00, 0x09, 0x99, 0xF5}},
      {{"clar-offset", "-9990"}, {0xFF, 0x00, 0x09, 0x99, 0xF5}},
      {{"clar-offset", "0"}, {0x00, 0x00, 0x00, 0x00, 0xF5}},
      {{"clar-offset", "1259"}, {0x00, 0x00, 0x01, 0x25, 0xF5}},  // 10 Hz steps, as Hamlib
      {{"clar-offset", "-5"}, {0xFF, 0x00, 0x00, 0x00, 0xF5}},    // Hamlib's bytes for -5
      {{"shift", "plus"}, {0x49, 0x00, 0x00, 0x00, 0x09}},
      {{"shift", "minus"}, {0x09, 0x00, 0x00, 0x00, 0x09}},
      {{"shift", "SIMPLEX"}, {0x89, 0x00, 0x00, 0x00, 0x09}},
      {{"offset", "600000"}, {0x00, 0x06, 0x00, 0x00, 0xF9}},
      {{"offset", "7600000"}, {0x00, 0x76, 0x00, 0x00, 0xF9}},
      {{"offset", "99990000"}, {0x09, 0x99, 0x90, 0x00, 0xF9}},
      {{"offset", "0"}, {0x00, 0x00, 0x00, 0x00, 0xF9}},
      {{"tone", "88.5"}, {0x08, 0x85, 0x08, 0x85, 0x0B}},
      {{"tone", "67"}, {0x06, 0x70, 0x06, 0x70, 0x0B}},
      {{"tone", "100.0"}, {0x10, 0x00, 0x10, 0x00, 0x0B}},
      {{"tone", "254.10"}, {0x25, 0x41, 0x25, 0x41, 0x0B}},
      {{"dcs", "23"}, {0x00, 0x23, 0x00, 0x23, 0x0C}},
      {{"dcs", "023"}, {0x00, 0x23, 0x00, 0x23, 0x0C}},
      {{"dcs", "754"}, {0x07, 0x54, 0x07, 0x54, 0x0C}},
      {{"tone-mode", "enc"}, {0x4A, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "encdec"}, {0x2A, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "dec"}, {0x3A, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "dcs"}, {0x0A, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "dcs-enc"}, {0x0C, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "dcs-dec"}, {0x0B, 0x00, 0x00, 0x00, 0x0A}},
      {{"tone-mode", "off"}, {0x8A, 0x00, 0x00, 0x00, 0x0A}},
  };
  for (const auto& [words, bytes] : table) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    const ParsedCommands parsed = parse_commands(words);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.frames.size(), 1u);
    EXPECT_EQ(parsed.frames[0].bytes, bytes);
  }
  // One after the other, each with its own value.
  const ParsedCommands line =
      parse_commands({"tone", "88.5", "tone-mode", "enc", "shift", "minus", "offset", "600000"});
  ASSERT_EQ(line.error, "");
  EXPECT_EQ(line.frames, (std::vector<CatFrame>{{{0x08, 0x85, 0x08, 0x85, 0x0B}},
                                                {{0x4A, 0x00, 0x00, 0x00, 0x0A}},
                                                {{0x09, 0x00, 0x00, 0x00, 0x09}},
                                                {{0x00, 0x06, 0x00, 0x00, 0xF9}}}));
}

TEST(ParseCommands, FirstBadWordFailsTheWholeLine) {
  const std::pair<Words, std::string> cases[] = {
      {{"lock", "frobnicate"}, "unknown command 'frobnicate'"},
      {{"mode"}, "mode needs one of lsb, usb, cw, fm, dig"},
      {{"mode", "am"}, "unknown mode 'am'"},
      {{"split"}, "split needs on or off"},
      {{"split", "maybe"}, "split needs on or off"},
      {{"freq"}, "freq needs a value"},
      {{"vfo", "freq", "145.725"}, "Invalid frequency: '145.725'"},
      {{"freq", "1296000", "khz"}, "Frequency out of range: '1296000'"},
      {{"freq", "145725", "mhz"}, "unknown command 'mhz'"},
      // The settings: the values each takes, and for a tone or code the nearest ones.
      {{"clar", "on", "clar"}, "clar needs on or off"},
      {{"shift", "up"}, "shift needs minus, plus or simplex"},
      {{"tone-mode", "tsql"}, "tone-mode needs off, enc, encdec, dec, dcs, dcs-enc or dcs-dec"},
      {{"clar-offset"}, "clar-offset needs a value: -9990 to 9990 Hz"},
      {{"clar-offset", "9991"}, "clar-offset takes -9990 to 9990 Hz: '9991'"},
      {{"clar-offset", "-10000"}, "clar-offset takes -9990 to 9990 Hz: '-10000'"},
      {{"clar-offset", "1.25"}, "clar-offset takes -9990 to 9990 Hz: '1.25'"},
      {{"offset", "-600000"}, "offset takes 0 to 99990000 Hz: '-600000'"},
      {{"offset", "99990010"}, "offset takes 0 to 99990000 Hz: '99990010'"},
      {{"offset", "600", "khz"}, "unknown command 'khz'"},
      {{"tone"}, "tone needs a value: one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help)"},
      {{"tone-mode", "enc", "tone", "88"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '88'; the nearest "
       "are 85.4 and 88.5"},
      {{"tone", "66.9"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '66.9'; the nearest "
       "is 67.0"},
      {{"tone", "254.2"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '254.2'; the "
       "nearest is 254.1"},
      {{"tone", "88.55"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '88.55'"},
      {{"tone", "885"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '885'; the nearest "
       "is 254.1"},
      {{"tone", "88,5"},
       "tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): '88,5'"},
      {{"dcs", "24"},
       "dcs takes one of the 104 DCS codes, 023 to 754 (see --help): '24'; the nearest are 023 "
       "and 025"},
      {{"dcs", "7"},
       "dcs takes one of the 104 DCS codes, 023 to 754 (see --help): '7'; the nearest is 023"},
      {{"dcs", "D023N"}, "dcs takes one of the 104 DCS codes, 023 to 754 (see --help): 'D023N'"},
  };
  for (const auto& [words, error] : cases) {
    SCOPED_TRACE(error);
    const ParsedCommands parsed = parse_commands(words);
    EXPECT_EQ(parsed.error, error);
    EXPECT_TRUE(parsed.frames.empty());
  }
}

}  // namespace
}  // namespace catdeck::send
