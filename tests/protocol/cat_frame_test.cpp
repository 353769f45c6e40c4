#include "protocol/cat_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace catdeck {
namespace {

using Bytes = std::array<std::uint8_t, 5>;

TEST(FrameFor, EveryFixedCommandHasItsFrame) {
  const std::pair<RigCommand, Bytes> table[] = {
      {RigCommand::ModeLsb, {0x00, 0, 0, 0, 0x07}},
      {RigCommand::ModeUsb, {0x01, 0, 0, 0, 0x07}},
      {RigCommand::ModeCw, {0x02, 0, 0, 0, 0x07}},
      {RigCommand::ModeFm, {0x08, 0, 0, 0, 0x07}},
      {RigCommand::ModeDig, {0x0A, 0, 0, 0, 0x07}},
      {RigCommand::LockOn, {0, 0, 0, 0, 0x00}},
      {RigCommand::LockOff, {0, 0, 0, 0, 0x80}},
      {RigCommand::ToggleVfo, {0, 0, 0, 0, 0x81}},
      {RigCommand::SplitOn, {0, 0, 0, 0, 0x02}},
      {RigCommand::SplitOff, {0, 0, 0, 0, 0x82}},
      {RigCommand::ClarifierOn, {0, 0, 0, 0, 0x05}},
      {RigCommand::ClarifierOff, {0, 0, 0, 0, 0x85}},
      {RigCommand::ShiftMinus, {0x09, 0, 0, 0, 0x09}},
      {RigCommand::ShiftPlus, {0x49, 0, 0, 0, 0x09}},
      {RigCommand::ShiftSimplex, {0x89, 0, 0, 0, 0x09}},
      {RigCommand::ToneOff, {0x8A, 0, 0, 0, 0x0A}},
      {RigCommand::ToneEncoder, {0x4A, 0, 0, 0, 0x0A}},
      {RigCommand::ToneSquelch, {0x2A, 0, 0, 0, 0x0A}},
      {RigCommand::ToneDecoder, {0x3A, 0, 0, 0, 0x0A}},
      {RigCommand::DcsSquelch, {0x0A, 0, 0, 0, 0x0A}},
      {RigCommand::DcsEncoder, {0x0C, 0, 0, 0, 0x0A}},
      {RigCommand::DcsDecoder, {0x0B, 0, 0, 0, 0x0A}},
  };
  for (const auto& [command, bytes] : table) {
    SCOPED_TRACE(static_cast<int>(command));
    EXPECT_EQ(frame_for(command).bytes, bytes);
  }
}

TEST(FrameFor, StopsRatherThanGuessAFrameForAValueOutsideTheCommands) {
  EXPECT_DEATH(frame_for(static_cast<RigCommand>(99)), "");
}

// The settings' frames as Hamlib's FT-857 backend builds them, at the ends of each range, and
// none past them.
TEST(SettingFrames, CarryTheValueOrRefuseIt) {
  using Frame = std::optional<CatFrame>;
  const std::tuple<const char*, Frame, std::optional<Bytes>> cases[] = {
      {"clarifier 1250", clarifier_offset_frame(1250), Bytes{0x00, 0x00, 0x01, 0x25, 0xF5}},
      {"clarifier -500", clarifier_offset_frame(-500), Bytes{0xFF, 0x00, 0x00, 0x50, 0xF5}},
      {"clarifier 9990", clarifier_offset_frame(9990), Bytes{0x00, 0x00, 0x09, 0x99, 0xF5}},
      {"clarifier -9990", clarifier_offset_frame(-9990), Bytes{0xFF, 0x00, 0x09, 0x99, 0xF5}},
      {"clarifier -9", clarifier_offset_frame(-9), Bytes{0xFF, 0x00, 0x00, 0x00, 0xF5}},
      {"clarifier 9991", clarifier_offset_frame(9991), std::nullopt},
      {"clarifier -9991", clarifier_offset_frame(-9991), std::nullopt},
      {"clarifier 10^10", clarifier_offset_frame(10'000'000'000), std::nullopt},
      {"repeater 600000", repeater_offset_frame(600'000), Bytes{0x00, 0x06, 0x00, 0x00, 0xF9}},
      {"repeater 99990000", repeater_offset_frame(99'990'000), Bytes{0x09, 0x99, 0x90, 0x00, 0xF9}},
      {"repeater 0", repeater_offset_frame(0), Bytes{0x00, 0x00, 0x00, 0x00, 0xF9}},
      {"repeater 99990001", repeater_offset_frame(99'990'001), std::nullopt},
      {"repeater -10", repeater_offset_frame(-10), std::nullopt},
      {"tone 67.0", ctcss_tone_frame(670), Bytes{0x06, 0x70, 0x06, 0x70, 0x0B}},
      {"tone 254.1", ctcss_tone_frame(2541), Bytes{0x25, 0x41, 0x25, 0x41, 0x0B}},
      {"tone 88.0", ctcss_tone_frame(880), std::nullopt},
      {"tone 0", ctcss_tone_frame(0), std::nullopt},
      {"tone 65536 + 88.5", ctcss_tone_frame(65536 + 885), std::nullopt},
      {"DCS 023", dcs_code_frame(23), Bytes{0x00, 0x23, 0x00, 0x23, 0x0C}},
      {"DCS 754", dcs_code_frame(754), Bytes{0x07, 0x54, 0x07, 0x54, 0x0C}},
      {"DCS 024", dcs_code_frame(24), std::nullopt},
      {"DCS 0", dcs_code_frame(0), std::nullopt},
  };
  for (const auto& [name, frame, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(frame.has_value(), bytes.has_value());
    if (frame) {
      EXPECT_EQ(frame->bytes, *bytes);
    }
  }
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
