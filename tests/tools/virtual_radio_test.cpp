#include "tools/sim/virtual_radio.hpp"
#include "tools/sim/line_settings.hpp"

#include <gtest/gtest.h>

namespace catdeck::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

CatFrame frame(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
               std::uint8_t op) {
  return CatFrame{{p1, p2, p3, p4, op}};
}

TEST(VirtualRadio, DecodesEachCommandIntoItsLine) {
  const std::pair<CatFrame, const char*> table[] = {
      {frame_for_frequency("145725", FrequencyUnit::kHz).frame, "FREQ 145.72500 MHz"},
      {frame_for_frequency("7074", FrequencyUnit::kHz).frame, "FREQ 7.07400 MHz"},
      {frame_for(RigCommand::ModeLsb), "MODE LSB"},
      {frame_for(RigCommand::ModeUsb), "MODE USB"},
      {frame_for(RigCommand::ModeCw), "MODE CW"},
      {frame_for(RigCommand::ModeFm), "MODE FM"},
      {frame_for(RigCommand::ModeDig), "MODE DIG"},
      {frame(0x03, 0, 0, 0, 0x07), "MODE CW-R"},
      {frame(0x04, 0, 0, 0, 0x07), "MODE AM"},
      {frame(0x88, 0, 0, 0, 0x07), "MODE FM-N"},
      {frame(0x0C, 0, 0, 0, 0x07), "MODE PKT"},
      {frame_for(RigCommand::LockOn), "LOCK ON"},
      {frame_for(RigCommand::LockOff), "LOCK OFF"},
      {frame_for(RigCommand::ToggleVfo), "VFO B"},
      {frame_for(RigCommand::ToggleVfo), "VFO A"},
      {frame_for(RigCommand::SplitOn), "SPLIT ON"},
      {frame_for(RigCommand::SplitOff), "SPLIT OFF"},
      {frame(0, 0, 0, 0, 0x08), "PTT ON"},
      {frame(0, 0, 0, 0, 0x88), "PTT OFF"},
      {frame(0x55, 0, 0, 0, 0x07), "MODE ? (0x55)"},
      {frame(0x1A, 0x57, 0x25, 0x00, 0x01), "FREQ ? (not BCD: 1A 57 25 00)"},
      {frame(1, 2, 3, 4, 0x42), "UNKNOWN 0x42 (01 02 03 04 42)"},
  };
  VirtualRadio radio;
  for (const auto& [f, text] : table) {
    const FrameEvent event = radio.apply(f);
    EXPECT_EQ(event.text, text);
    EXPECT_TRUE(event.answer.empty()) << text;
    EXPECT_TRUE(is_valid(radio.state())) << text;
  }
}

TEST(VirtualRadio, KeepsStateAcrossASequenceAndReadsItBack) {
  VirtualRadio radio;
  const RadioState start = radio.state();
  radio.apply(frame_for(RigCommand::ToggleVfo));
  radio.apply(frame_for_frequency("14074", FrequencyUnit::kHz).frame);
  radio.apply(frame_for(RigCommand::ModeDig));
  EXPECT_TRUE(radio.state().vfoB);
  EXPECT_EQ(radio.state().frequencyB, 1'407'400u);
  EXPECT_EQ(radio.state().frequencyA, start.frequencyA);  // VFO A untouched

  FrameEvent read = radio.apply(frame(0, 0, 0, 0, 0x03));
  EXPECT_EQ(read.answer, (Bytes{0x01, 0x40, 0x74, 0x00, 0x0A}));
  EXPECT_EQ(read.text, "READ FREQ 14.07400 MHz DIG");
  EXPECT_EQ(radio.apply(frame(0x00, 0x68, 0, 0, 0xBB)).answer, (Bytes{0x01, 0x00}));
  EXPECT_EQ(radio.apply(frame(0x00, 0x67, 0, 0, 0xBB)).answer, (Bytes{0x00, 0x01}));
  EXPECT_EQ(radio.apply(frame(0x12, 0x34, 0, 0, 0xBB)).answer, (Bytes{0x00, 0x00}));

  radio.apply(frame_for(RigCommand::ToggleVfo));
  read = radio.apply(frame(0, 0, 0, 0, 0x03));
  EXPECT_EQ(read.answer, (Bytes{0x00, 0x70, 0x74, 0x00, 0x0A}));
  EXPECT_EQ(radio.apply(frame(0x00, 0x68, 0, 0, 0xBB)).answer, (Bytes{0x00, 0x00}));
}

TEST(VirtualRadio, AnswersStatusReads) {
  VirtualRadio radio;
  const CatFrame rx = frame(0, 0, 0, 0, 0xE7);
  const CatFrame tx = frame(0, 0, 0, 0, 0xF7);
  EXPECT_EQ(radio.apply(rx).answer, Bytes{0x80});  // S0, squelched
  EXPECT_EQ(radio.apply(tx).answer, Bytes{0xFF});  // receiving
  radio.apply(frame(0, 0, 0, 0, 0x08));
  EXPECT_EQ(radio.apply(tx).answer, Bytes{0x20});  // transmitting, split off
  radio.apply(frame_for(RigCommand::SplitOn));
  EXPECT_EQ(radio.apply(tx).answer, Bytes{0x00});  // transmitting, split on
}

TEST(VirtualRadio, AckAnswersSetCommandsOnly) {
  VirtualRadio radio(true);
  EXPECT_EQ(radio.apply(frame_for(RigCommand::LockOn)).answer, Bytes{0x00});
  EXPECT_EQ(radio.apply(frame_for_frequency("7074", FrequencyUnit::kHz).frame).answer, Bytes{0x00});
  EXPECT_EQ(radio.apply(frame(0, 0, 0, 0, 0xE7)).answer, Bytes{0x80});
  EXPECT_EQ(radio.apply(frame(0, 0, 0, 0, 0x03)).answer.size(), 5u);
  EXPECT_TRUE(radio.apply(frame(0, 0, 0, 0, 0x42)).answer.empty());
}

TEST(VirtualRadio, FramesSpanReadsOfAnySize) {
  VirtualRadio radio;
  const Bytes stream = {0x14, 0x57, 0x25, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01, 0x00};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < stream.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, stream.size() - i);
    for (const auto& e : radio.feed(stream.data() + i, n)) lines.push_back(e.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"FREQ 145.72500 MHz", "VFO B"}));
  EXPECT_EQ(radio.pending(), 2u);
}

TEST(VirtualRadio, JsonCarriesBytesCommandAnswerAndState) {
  VirtualRadio radio;
  radio.apply(frame_for(RigCommand::SplitOn));
  const FrameEvent event = radio.apply(frame(0, 0, 0, 0, 0x03));
  EXPECT_EQ(to_json(event, radio.state()),
            "{\"event\":\"frame\",\"bytes\":\"00 00 00 00 03\",\"command\":\"READ_FREQ\","
            "\"text\":\"READ FREQ 7.07400 MHz USB\",\"answer\":\"00 70 74 00 01\","
            "\"state\":{\"vfo\":\"A\",\"frequency_a_hz\":7074000,\"frequency_b_hz\":145725000,"
            "\"mode\":\"USB\",\"lock\":false,\"split\":true,\"transmitting\":false}}");
}

TEST(LineSettings, DescribesWhatTheSenderSet) {
  termios t{};
  cfsetospeed(&t, B4800);
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS8 | CSTOPB;
  EXPECT_EQ(line_settings(t).describe(), "4800 8N2");
  EXPECT_TRUE(line_settings(t).isCat());
  cfsetospeed(&t, B9600);
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB | PARODD;
  EXPECT_EQ(line_settings(t).describe(), "9600 7O1");
  EXPECT_FALSE(line_settings(t).isCat());
}

}  // namespace
}  // namespace catdeck::sim
