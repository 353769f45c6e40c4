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
