#include "tools/sim/virtual_radio.hpp"
#include "text/hex.hpp"
#include "tools/sim/line_settings.hpp"
#include "tools/sim/pacing.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace catdeck::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

CatFrame frame(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
               std::uint8_t op) {
  return CatFrame{{p1, p2, p3, p4, op}};
}

// Every frame the radio takes, in a sequence: its line, and how it changes the state (nothing
// else may change).
TEST(VirtualRadio, DecodesEachFrameIntoItsLineAndState) {
  struct Step {
    CatFrame frame;
    const char* text;
    std::function<void(RadioState&)> change;
  };
  const auto same = [](RadioState&) {};
  const Step steps[] = {
      {frame_for_frequency("145725", FrequencyUnit::kHz).frame, "FREQ 145.72500 MHz",
       [](RadioState& s) { s.frequencyA = 14'572'500; }},
      {frame_for(RigCommand::ModeLsb), "MODE LSB", [](RadioState& s) { s.modeA = kModeLsb; }},
      {command_frame(kOpSetMode, kModeCwReverse), "MODE CW-R",
       [](RadioState& s) { s.modeA = kModeCwReverse; }},
      {command_frame(kOpSetMode, kModeAm), "MODE AM", [](RadioState& s) { s.modeA = kModeAm; }},
      {command_frame(kOpSetMode, kModeFmNarrow), "MODE FM-N",
       [](RadioState& s) { s.modeA = kModeFmNarrow; }},
      {command_frame(kOpSetMode, kModePkt), "MODE PKT", [](RadioState& s) { s.modeA = kModePkt; }},
      {frame_for(RigCommand::ModeDig), "MODE DIG", [](RadioState& s) { s.modeA = kModeDig; }},
      {frame_for(RigCommand::LockOn), "LOCK ON", [](RadioState& s) { s.locked = true; }},
      {frame_for(RigCommand::LockOff), "LOCK OFF", [](RadioState& s) { s.locked = false; }},
      // Each VFO keeps its own frequency and mode.
      {frame_for(RigCommand::ToggleVfo), "VFO B", [](RadioState& s) { s.vfoB = true; }},
      {frame_for(RigCommand::ModeCw), "MODE CW", [](RadioState& s) { s.modeB = kModeCw; }},
      {frame_for_frequency("7074", FrequencyUnit::kHz).frame, "FREQ 7.07400 MHz",
       [](RadioState& s) { s.frequencyB = 707'400; }},
      {frame_for(RigCommand::ToggleVfo), "VFO A", [](RadioState& s) { s.vfoB = false; }},
      {frame_for(RigCommand::SplitOn), "SPLIT ON", [](RadioState& s) { s.split = true; }},
      {frame_for(RigCommand::SplitOff), "SPLIT OFF", [](RadioState& s) { s.split = false; }},
      // The radio reads only the opcode of these: the parameter bytes change nothing.
      {CatFrame{{0x12, 0x34, 0x56, 0x78, kOpSplitOn}}, "SPLIT ON",
       [](RadioState& s) { s.split = true; }},
      {CatFrame{{0x01, 0x00, 0x00, 0x00, kOpSplitOff}}, "SPLIT OFF",
       [](RadioState& s) { s.split = false; }},
      {command_frame(kOpClarifierOn), "CLAR ON", [](RadioState& s) { s.clarifier = true; }},
      {frame(0x00, 0, 0x12, 0x34, kOpClarifierOffset), "CLAR OFFSET +12.34 kHz",
       [](RadioState& s) { s.clarifierOffset = 1234; }},
      {frame(0xFF, 0, 0x00, 0x50, kOpClarifierOffset), "CLAR OFFSET -0.50 kHz",
       [](RadioState& s) { s.clarifierOffset = -50; }},
      {command_frame(kOpClarifierOff), "CLAR OFF", [](RadioState& s) { s.clarifier = false; }},
      {command_frame(kOpRepeaterShift, kRepeaterMinus), "RPT SHIFT MINUS",
       [](RadioState& s) { s.repeaterShift = kRepeaterMinus; }},
      {command_frame(kOpRepeaterShift, kRepeaterPlus), "RPT SHIFT PLUS",
       [](RadioState& s) { s.repeaterShift = kRepeaterPlus; }},
      {frame(0x00, 0x16, 0x00, 0x00, kOpRepeaterOffset), "RPT OFFSET 1600.00 kHz",
       [](RadioState& s) { s.repeaterOffset = 160'000; }},
      {command_frame(kOpRepeaterShift, kRepeaterSimplex), "RPT SHIFT SIMPLEX",
       [](RadioState& s) { s.repeaterShift = kRepeaterSimplex; }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsCtcss), "TONE MODE CTCSS",
       [](RadioState& s) { s.toneMode = kCtcssDcsCtcss; }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsEncoder), "TONE MODE CTCSS ENC",
       [](RadioState& s) { s.toneMode = kCtcssDcsEncoder; }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsDecoder), "TONE MODE CTCSS DEC",
       [](RadioState& s) { s.toneMode = kCtcssDcsDecoder; }},
      {frame(0x10, 0x00, 0x10, 0x00, kOpCtcssTone), "CTCSS TONE 100.0 Hz",
       [](RadioState& s) { s.ctcssTx = s.ctcssRx = 1000; }},
      {frame(0x08, 0x85, 0x12, 0x33, kOpCtcssTone), "CTCSS TONE 88.5/123.3 Hz",
       [](RadioState& s) {
         s.ctcssTx = 885;
         s.ctcssRx = 1233;
       }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsDcs), "TONE MODE DCS",
       [](RadioState& s) { s.toneMode = kCtcssDcsDcs; }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsDcsEncoder), "TONE MODE DCS ENC",
       [](RadioState& s) { s.toneMode = kCtcssDcsDcsEncoder; }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsDcsDecoder), "TONE MODE DCS DEC",
       [](RadioState& s) { s.toneMode = kCtcssDcsDcsDecoder; }},
      {frame(0x00, 0x47, 0x00, 0x47, kOpDcsCode), "DCS CODE 047",
       [](RadioState& s) { s.dcsTx = s.dcsRx = 47; }},
      {frame(0x07, 0x54, 0x00, 0x23, kOpDcsCode), "DCS CODE 754/023",
       [](RadioState& s) {
         s.dcsTx = 754;
         s.dcsRx = 23;
       }},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsOff), "TONE MODE OFF",
       [](RadioState& s) { s.toneMode = kCtcssDcsOff; }},
      // Frames the radio cannot make sense of change nothing.
      {command_frame(kOpSetMode, 0x55), "MODE ? (0x55)", same},
      {frame(0x1A, 0x57, 0x25, 0x00, kOpSetFrequency), "FREQ ? (not BCD: 1A 57 25 00)", same},
      {command_frame(kOpRepeaterShift, 0x12), "RPT SHIFT ? (0x12)", same},
      {command_frame(kOpCtcssDcsMode, 0x99), "TONE MODE ? (0x99)", same},
      {frame(0, 0, 0x0F, 0, kOpClarifierOffset), "CLAR OFFSET ? (not BCD: 0F 00)", same},
      {frame(0x08, 0x8F, 0x08, 0x85, kOpCtcssTone), "CTCSS TONE ? (not BCD: 08 8F 08 85)", same},
      {frame(1, 2, 3, 4, 0x42), "UNKNOWN 0x42 (01 02 03 04 42)", same},
      {command_frame(kOpPowerOn), "POWER ON (already on)", same},
      {frame(0xFF, 0xFF, 0xFF, 0xFF, 0xFF), "WAKE-UP", same},
      // Transmitting, the radio refuses a new frequency.
      {command_frame(kOpPttOn), "PTT ON", [](RadioState& s) { s.transmitting = true; }},
      {frame_for_frequency("14074", FrequencyUnit::kHz).frame,
       "FREQ 14.07400 MHz refused: transmitting", same},
      {command_frame(kOpPttOff), "PTT OFF", [](RadioState& s) { s.transmitting = false; }},
  };
  VirtualRadio radio;
  RadioState expected = radio.state();
  for (const auto& [f, text, change] : steps) {
    SCOPED_TRACE(text);
    const RadioEvent event = radio.apply(f);
    change(expected);
    EXPECT_EQ(event.text, text);
    EXPECT_EQ(event.state, expected);
    EXPECT_EQ(radio.state(), expected);
    EXPECT_TRUE(event.answer.empty());
    EXPECT_TRUE(is_valid(radio.state()));
  }
}

TEST(VirtualRadio, AnswersReadsAsClientsDecodeThem) {
  RadioOptions options;
  options.meters = {.rx = {.sMeter = 12, .squelchClosed = true},
                    .tx = {.power = 6, .alc = 2, .swr = 4}};
  VirtualRadio radio(options);
  radio.apply(frame_for(RigCommand::ToggleVfo));
  radio.apply(frame_for_frequency("14074", FrequencyUnit::kHz).frame);
  radio.apply(frame_for(RigCommand::ModeDig));
  radio.apply(frame_for(RigCommand::ToggleVfo));

  // The current VFO's frequency and mode: A still has its own.
  RadioEvent read = radio.apply(command_frame(kOpReadFrequency));
  EXPECT_EQ(read.text, "READ FREQ 7.07400 MHz USB");
  ASSERT_EQ(read.answer.size(), 5u);
  EXPECT_EQ(decode_frequency_and_mode(
                {read.answer[0], read.answer[1], read.answer[2], read.answer[3], read.answer[4]}),
            (FrequencyAndMode{707'400, kModeUsb}));
  radio.apply(frame_for(RigCommand::ToggleVfo));
  EXPECT_EQ(radio.apply(command_frame(kOpReadFrequency)).answer,
            (Bytes{0x01, 0x40, 0x74, 0x00, 0x0A}));

  read = radio.apply(command_frame(kOpReadRxStatus));
  EXPECT_EQ(read.text, "READ RX STATUS S9+30 squelch closed");
  ASSERT_EQ(read.answer.size(), 1u);
  EXPECT_EQ(decode_rx_status(read.answer[0]), options.meters.rx);

  // Receiving: 0xFF from the TX status, one byte from the TX meter.
  EXPECT_EQ(radio.apply(command_frame(kOpReadTxStatus)).answer, Bytes{0xFF});
  EXPECT_EQ(radio.apply(command_frame(kOpReadTxMeter)).answer.size(), 1u);
  radio.apply(command_frame(kOpPttOn));
  read = radio.apply(command_frame(kOpReadTxStatus));
  ASSERT_EQ(read.answer.size(), 1u);
  EXPECT_EQ(decode_tx_status(read.answer[0]), (TxStatus{.transmitting = true, .power = 6}));
  radio.apply(frame_for(RigCommand::SplitOn));
  read = radio.apply(command_frame(kOpReadTxStatus));
  EXPECT_EQ(read.text, "READ TX STATUS transmitting, power 6, split");
  EXPECT_EQ(decode_tx_status(read.answer.at(0)),
            (TxStatus{.transmitting = true, .split = true, .power = 6}));
  read = radio.apply(command_frame(kOpReadTxMeter));
  ASSERT_EQ(read.answer.size(), 2u);
  EXPECT_EQ(read.answer, std::vector<std::uint8_t>({0x64, 0x02}));  // power 6 SWR 4, ALC 2
  EXPECT_EQ(read.text, "READ TX METER power 6 ALC 2 SWR 4");
}

// Clients read the byte pair at an even address, as the radios' drivers do.
std::uint8_t eepromByte(VirtualRadio& radio, std::uint16_t address) {
  const RadioEvent read = radio.apply(eeprom_read_frame(eeprom_read_address(address)));
  return read.answer.at(address % 2);
}

TEST(VirtualRadio, EepromCarriesVfoSplitAndDigitalModeForTheServedModels) {
  struct Case {
    std::optional<RadioModel> served;
    RadioModel model;
    bool answers;
  };
  const Case table[] = {
      {std::nullopt, RadioModel::Ft857, true},
      {std::nullopt, RadioModel::Ft897, true},
      {std::nullopt, RadioModel::Ft817, true},
      {std::nullopt, RadioModel::Ft818, true},
      {RadioModel::Ft857, RadioModel::Ft857, true},
      {RadioModel::Ft857, RadioModel::Ft817, false},
      {RadioModel::Ft817, RadioModel::Ft817, true},
      {RadioModel::Ft817, RadioModel::Ft857, false},
      // The siblings keep the same map.
      {RadioModel::Ft897, RadioModel::Ft857, true},
      {RadioModel::Ft818, RadioModel::Ft817, true},
      {RadioModel::Ft818, RadioModel::Ft897, false},
  };
  for (const auto& [served, model, answers] : table) {
    SCOPED_TRACE(testing::Message() << "served " << (served ? static_cast<int>(*served) : -1)
                                    << ", read as " << static_cast<int>(model));
    RadioOptions options;
    options.model = served;
    VirtualRadio radio(options);
    const EepromBit vfo = eeprom_vfo(model);
    const EepromBit split = eeprom_split(model);
    EXPECT_EQ(eepromByte(radio, vfo.address) & vfo.mask, 0);
    EXPECT_EQ(eepromByte(radio, split.address) & split.mask, 0);
    const std::uint8_t digital = eepromByte(radio, model_info(model).digitalMode);
    if (answers)
      EXPECT_EQ(digital, encode_digital_mode(model, DigitalMode::UserUpper));
    else
      EXPECT_EQ(digital, 0);
    radio.apply(frame_for(RigCommand::ToggleVfo));
    radio.apply(frame_for(RigCommand::SplitOn));
    EXPECT_EQ(eepromByte(radio, vfo.address) & vfo.mask, answers ? vfo.mask : 0);
    EXPECT_EQ(eepromByte(radio, split.address) & split.mask, answers ? split.mask : 0);
  }
  // The FT-857's VFO byte reads 0x80 on A, 0x81 on B; an address nobody keeps reads zero.
  VirtualRadio radio;
  EXPECT_EQ(radio.apply(eeprom_read_frame(0x68)).text, "READ EEPROM 0x0068: 80 00");
  radio.apply(frame_for(RigCommand::ToggleVfo));
  EXPECT_EQ(radio.apply(eeprom_read_frame(0x68)).answer, (Bytes{0x81, 0x00}));
  EXPECT_EQ(radio.apply(eeprom_read_frame(0x1234)).answer, (Bytes{0x00, 0x00}));
}

TEST(VirtualRadio, AckAnswersEveryCommandThatIsNotARead) {
  RadioOptions options;
  options.ack = true;
  VirtualRadio radio(options);
  const std::pair<CatFrame, Bytes> table[] = {
      {frame_for(RigCommand::LockOn), {kAckDone}},
      {frame_for_frequency("7074", FrequencyUnit::kHz).frame, {kAckDone}},
      {command_frame(kOpCtcssDcsMode, kCtcssDcsCtcss), {kAckDone}},
      {frame(1, 2, 3, 4, 0x42), {kAckDone}},  // unknown to the sim, still acknowledged
      {command_frame(kOpSetMode, 0x55), {kAckDone}},
      {command_frame(kOpReadRxStatus), {0x05}},  // reads answer as without --ack
      {command_frame(kOpReadTxMeter), {0x00}},
      {frame(0xFF, 0xFF, 0xFF, 0xFF, 0xFF), {}},  // the wake-up and power-on frames: never
      {command_frame(kOpPowerOn), {}},
      {command_frame(kOpPttOn), {kAckDone}},
      {frame_for_frequency("14074", FrequencyUnit::kHz).frame, {kAckRefused}},
      {command_frame(kOpPowerOff), {kAckDone}},
      {command_frame(kOpPttOff), {}},  // off: nothing at all
  };
  for (const auto& [f, answer] : table) {
    SCOPED_TRACE(format_bytes(f.data(), CatFrame::size));
    EXPECT_EQ(radio.apply(f).answer, answer);
  }
}

TEST(VirtualRadio, OffItActsOnNothingButTheWakeUpAndPowerOn) {
  VirtualRadio radio;
  radio.apply(command_frame(kOpPttOn));
  EXPECT_EQ(radio.apply(command_frame(kOpPowerOff)).text, "POWER OFF");
  RadioState expected = radio.state();
  EXPECT_FALSE(expected.powerOn);
  EXPECT_FALSE(expected.transmitting);  // off, it no longer transmits

  const std::pair<CatFrame, const char*> ignored[] = {
      {command_frame(kOpReadFrequency), "IGNORED 00 00 00 00 03 (power off)"},
      {eeprom_read_frame(0x68), "IGNORED 00 68 00 00 BB (power off)"},
      {frame_for(RigCommand::ToggleVfo), "IGNORED 00 00 00 00 81 (power off)"},
      {command_frame(kOpPowerOn), "IGNORED 00 00 00 00 0F (power off, no wake-up bytes before it)"},
  };
  for (const auto& [f, text] : ignored) {
    const RadioEvent event = radio.apply(f);
    EXPECT_EQ(event.text, text);
    EXPECT_TRUE(event.answer.empty()) << text;
    EXPECT_EQ(radio.state(), expected) << text;
  }
  EXPECT_EQ(radio.apply(frame(0xFF, 0xFF, 0xFF, 0xFF, 0xFF)).text, "WAKE-UP");
  EXPECT_EQ(radio.apply(command_frame(kOpPowerOn)).text, "POWER ON");
  EXPECT_TRUE(radio.state().powerOn);
  EXPECT_EQ(radio.apply(command_frame(kOpReadFrequency)).answer.size(), 5u);
}

TEST(VirtualRadio, DropsAPartialFrameAfterTheGap) {
  const Bytes toggle = {0, 0, 0, 0, kOpToggleVfo};
  struct Case {
    const char* name;
    milliseconds gap;
    std::vector<std::string> lines;
    std::size_t pending;
  };
  const Case table[] = {
      // The stray bytes and the frame's first three make a lock command; two bytes wait.
      {"within the gap the frame goes on", milliseconds(kFrameGapMs), {"LOCK ON"}, 2},
      {"past it the partial frame is dropped",
       milliseconds(kFrameGapMs + 1),
       {"DROPPED 14 57 (201 ms without a byte)", "VFO B"},
       0},
  };
  for (const auto& [name, gap, lines, pending] : table) {
    SCOPED_TRACE(name);
    VirtualRadio radio;
    const Bytes stray = {0x14, 0x57};
    EXPECT_TRUE(radio.feed(stray.data(), stray.size(), Micros(1000)).empty());
    EXPECT_EQ(radio.partialDeadline(), Micros(1000) + milliseconds(kFrameGapMs));
    std::vector<std::string> seen;
    for (const auto& event : radio.feed(toggle.data(), toggle.size(), Micros(1000) + gap))
      seen.push_back(event.text);
    EXPECT_EQ(seen, lines);
    EXPECT_EQ(radio.pending(), pending);
  }

  const Bytes lock = {0, 0, 0, 0, kOpLockOn};
  // A sender that stops half-way: the partial frame goes when its time is up, not before.
  VirtualRadio radio;
  radio.feed(lock.data(), 3, Micros(0));
  EXPECT_FALSE(radio.expire(milliseconds(kFrameGapMs)));
  const auto dropped = radio.expire(milliseconds(kFrameGapMs + 50));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind, RadioEvent::Kind::Dropped);
  EXPECT_EQ(dropped->bytes, (Bytes{0, 0, 0}));
  EXPECT_EQ(radio.pending(), 0u);
  EXPECT_FALSE(radio.partialDeadline());
  EXPECT_EQ(radio.feed(lock.data(), lock.size(), milliseconds(300)).at(0).text, "LOCK ON");
}

TEST(VirtualRadio, FramesSpanReadsAndEachEventCarriesItsOwnState) {
  VirtualRadio radio;
  const Bytes stream = {0x14,    0x57, 0x25, 0x00, kOpSetFrequency, 0,    0,   0, 0, kOpToggleVfo,
                        kModeCw, 0,    0,    0,    kOpSetMode,      0x01, 0x00};
  std::vector<RadioEvent> events;
  for (std::size_t i = 0; i < stream.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, stream.size() - i);
    for (auto& e : radio.feed(stream.data() + i, n, milliseconds(i))) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].state.frequencyA, 14'572'500u);
  EXPECT_FALSE(events[0].state.vfoB);
  EXPECT_TRUE(events[1].state.vfoB);
  EXPECT_EQ(events[1].state.mode(), kModeFm);  // B's own mode, before the next frame changes it
  EXPECT_EQ(events[2].state.mode(), kModeCw);
  EXPECT_EQ(radio.pending(), 2u);
}

TEST(VirtualRadio, JsonCarriesEventBytesAnswerAndState) {
  VirtualRadio radio;
  radio.apply(frame_for(RigCommand::SplitOn));
  EXPECT_EQ(to_json(radio.apply(command_frame(kOpReadFrequency))),
            "{\"event\":\"frame\",\"bytes\":\"00 00 00 00 03\",\"command\":\"READ_FREQ\","
            "\"text\":\"READ FREQ 7.07400 MHz USB\",\"answer\":\"00 70 74 00 01\","
            "\"state\":{\"vfo\":\"A\",\"frequency_a_hz\":7074000,\"frequency_b_hz\":145725000,"
            "\"mode\":\"USB\",\"lock\":false,\"split\":true,\"transmitting\":false,\"power\":true,"
            "\"mode_a\":\"USB\",\"mode_b\":\"FM\",\"clarifier\":false,\"clarifier_offset_hz\":0,"
            "\"repeater_shift\":\"SIMPLEX\",\"repeater_offset_hz\":600000,\"tone_mode\":\"OFF\","
            "\"ctcss_tx_hz\":88.5,\"ctcss_rx_hz\":88.5,\"dcs_tx\":\"023\",\"dcs_rx\":\"023\","
            "\"digital_mode\":\"USER-U\"}}");
  const Bytes partial = {0xAB};
  radio.feed(partial.data(), 1, Micros(0));
  const std::string dropped = to_json(*radio.expire(std::chrono::seconds(1)));
  EXPECT_EQ(dropped.rfind("{\"event\":\"dropped\",\"bytes\":\"AB\",\"command\":\"DROPPED\"", 0), 0u)
      << dropped;
}

TEST(LineSettings, DescribesWhatTheSenderSetAndWhetherTheRadioHearsIt) {
  termios t{};
  cfsetospeed(&t, B4800);
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS8 | CSTOPB;
  EXPECT_EQ(line_settings(t).describe(), "4800 8N2");
  EXPECT_TRUE(line_settings(t).isCat());
  EXPECT_EQ(mismatch(line_settings(t), radio_line(4800)), "");
  EXPECT_EQ(mismatch(line_settings(t), radio_line(9600)),
            "the sender's line is 4800 8N2, the radio's 9600 8N2");
  cfsetospeed(&t, B9600);
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB | PARODD;
  EXPECT_EQ(line_settings(t).describe(), "9600 7O1");
  EXPECT_FALSE(line_settings(t).isCat());
  EXPECT_NE(mismatch(line_settings(t), radio_line(9600)), "");
}

TEST(Pacer, BytesAndAnswersTakeTheirTimeOnTheLine) {
  EXPECT_EQ(byte_time(4800), Micros(2291));  // 11 bits
  EXPECT_EQ(byte_time(38400), Micros(286));

  Pacer pacer(4800, milliseconds(60));
  // Five bytes written at once arrive one after another: the frame is in after 11.46 ms.
  Micros last{};
  for (int i = 0; i < 5; ++i) last = pacer.arrive(Micros(0));
  EXPECT_EQ(last, Micros(11458));
  // The radio works 60 ms on it, then sends its five bytes.
  const std::vector<Micros> answer = pacer.answer(last, 5);
  ASSERT_EQ(answer.size(), 5u);
  EXPECT_EQ(answer.front(), Micros(11458 + 60000 + 2291));
  EXPECT_EQ(answer.back(), Micros(11458 + 60000 + 11458));
  // A command that came in meanwhile waits for the radio; one without an answer takes time too.
  EXPECT_TRUE(pacer.answer(Micros(20000), 0).empty());
  EXPECT_EQ(pacer.answer(Micros(30000), 1),
            std::vector<Micros>{Micros(11458 + 60000 + 11458 + 60000 + 60000 + 2291)});
  // A byte written after a quiet line takes just its own time.
  EXPECT_EQ(pacer.arrive(Micros(500000)), Micros(502291));
}

TEST(UnreadAnswers, StaleOnlyWhenTheOldestUnreadWaitedPastTheLimit) {
  UnreadAnswers unread(std::chrono::seconds(5));
  EXPECT_FALSE(unread.deadline());
  unread.written(5, std::chrono::seconds(1));
  unread.written(2, std::chrono::seconds(3));
  EXPECT_EQ(unread.deadline(), std::chrono::seconds(6));
  EXPECT_FALSE(unread.stale(7, std::chrono::seconds(6)));  // exactly at the limit
  // The first answer was read: the second is now the oldest, and it is not due yet.
  EXPECT_FALSE(unread.stale(2, std::chrono::seconds(7)));
  EXPECT_EQ(unread.deadline(), std::chrono::seconds(8));
  EXPECT_TRUE(unread.stale(1, std::chrono::seconds(9)));  // half read, and old
  EXPECT_FALSE(unread.deadline());
  // All read: nothing stale, whenever.
  unread.written(1, std::chrono::seconds(10));
  EXPECT_FALSE(unread.stale(0, std::chrono::seconds(100)));
  EXPECT_FALSE(unread.deadline());
}

}  // namespace
}  // namespace catdeck::sim
