#include "protocol/cat_frame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace catdeck {
namespace {

using Bytes = std::array<std::uint8_t, 5>;

TEST(FrameFor, EveryFixedCommandHasItsFrame) {
  const std::pair<RigCommand, Bytes> table[] = {
      {RigCommand::ModeLsb, {0x00, 0, 0, 0, 0x07}}, {RigCommand::ModeUsb, {0x01, 0, 0, 0, 0x07}},
      {RigCommand::ModeCw, {0x02, 0, 0, 0, 0x07}},  {RigCommand::ModeFm, {0x08, 0, 0, 0, 0x07}},
      {RigCommand::ModeDig, {0x0A, 0, 0, 0, 0x07}}, {RigCommand::LockOn, {0, 0, 0, 0, 0x00}},
      {RigCommand::LockOff, {0, 0, 0, 0, 0x80}},    {RigCommand::ToggleVfo, {0, 0, 0, 0, 0x81}},
      {RigCommand::SplitOn, {0, 0, 0, 0, 0x02}},    {RigCommand::SplitOff, {0, 0, 0, 0, 0x82}},
  };
  for (const auto& [command, bytes] : table) {
    SCOPED_TRACE(static_cast<int>(command));
    EXPECT_EQ(frame_for(command).bytes, bytes);
  }
}

TEST(FrameFor, StopsRatherThanGuessAFrameForAValueOutsideTheCommands) {
  EXPECT_DEATH(frame_for(static_cast<RigCommand>(99)), "");
}

struct FrequencyCase {
  std::string text;
  FrequencyUnit unit;
  Bytes bytes;
};

TEST(FrameForFrequency, BuildsTheSetFrequencyFrame) {
  const FrequencyCase cases[] = {
      {"145725", FrequencyUnit::kHz, {0x14, 0x57, 0x25, 0x00, 0x01}},
      {"7074", FrequencyUnit::kHz, {0x00, 0x70, 0x74, 0x00, 0x01}},
      {"  145725\t", FrequencyUnit::kHz, {0x14, 0x57, 0x25, 0x00, 0x01}},
      {"+145725", FrequencyUnit::kHz, {0x14, 0x57, 0x25, 0x00, 0x01}},
      {"145725", FrequencyUnit::Hz, {0x00, 0x01, 0x45, 0x72, 0x01}},
      {"9", FrequencyUnit::Hz, {0x00, 0x00, 0x00, 0x00, 0x01}},
      {"19", FrequencyUnit::Hz, {0x00, 0x00, 0x00, 0x01, 0x01}},
      {"14074990", FrequencyUnit::Hz, {0x01, 0x40, 0x74, 0x99, 0x01}},
      {"0", FrequencyUnit::kHz, {0x00, 0x00, 0x00, 0x00, 0x01}},
      {"-0", FrequencyUnit::Hz, {0x00, 0x00, 0x00, 0x00, 0x01}},
      // The last counts the eight digits carry: 999999 kHz and 999999999 Hz.
      {"999999", FrequencyUnit::kHz, {0x99, 0x99, 0x99, 0x00, 0x01}},
      {"999999999", FrequencyUnit::Hz, {0x99, 0x99, 0x99, 0x99, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.unit == FrequencyUnit::kHz ? " kHz" : " Hz"));
    const FrequencyFrame result = frame_for_frequency(c.text, c.unit);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.frame.bytes, c.bytes);
  }
}

TEST(FrameForFrequency, ReportsWhyNoFrameIsBuilt) {
  const std::tuple<std::string, FrequencyUnit, FrequencyError> cases[] = {
      {"145725.5", FrequencyUnit::kHz, FrequencyError::NotANumber},
      {"145,725", FrequencyUnit::kHz, FrequencyError::NotANumber},
      {"", FrequencyUnit::kHz, FrequencyError::NotANumber},
      {"abc", FrequencyUnit::Hz, FrequencyError::NotANumber},
      {"2147483648", FrequencyUnit::Hz, FrequencyError::NotANumber},
      // Negative entries would wrap to a huge unsigned count.
      {"-1", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      {"-9", FrequencyUnit::Hz, FrequencyError::OutOfRange},
      {"-2147483648", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      // 1000 MHz and above would be sent modulo 1000 MHz.
      {"1000000", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      {"1296000", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      {"1000000000", FrequencyUnit::Hz, FrequencyError::OutOfRange},
      // Times 100 leaves 32 bits here.
      {"21474837", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      {"2147483647", FrequencyUnit::kHz, FrequencyError::OutOfRange},
      {"2147483647", FrequencyUnit::Hz, FrequencyError::OutOfRange},
  };
  for (const auto& [text, unit, error] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(frame_for_frequency(text, unit).error, error);
  }
}

}  // namespace
}  // namespace catdeck
