#include "readout/radio_readout.hpp"

#include "serial/fake_port.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace catdeck {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Time = ReadoutClock::time_point;

Bytes bytesOf(const CatFrame& frame) { return Bytes(frame.bytes.begin(), frame.bytes.end()); }

Answer answered(const CatFrame& request, Bytes bytes) {
  return {Answer::Status::Complete, request, std::move(bytes), {}};
}

// A radio that answers every read with fixed bytes, for driving the poller through rounds.
struct Radio {
  Bytes frequency{0x14, 0x57, 0x25, 0x00, 0x08};  // 145.72500 MHz FM
  std::uint8_t txStatus = 0xFF;                   // receiving
  std::uint8_t rxStatus = 0x05;                   // S5, squelch open
  Bytes vfo{0x81, 0x00};                          // FT-857: B
  Bytes split{0x00, 0x80};                        // FT-857 0x8D bit 7: on

  Bytes answer(const CatFrame& request) const {
    switch (request.opcode()) {
      case kOpReadFrequency:
        return frequency;
      case kOpReadTxStatus:
        return {txStatus};
      case kOpReadRxStatus:
        return {rxStatus};
      default:
        return request.bytes[1] == 0x68 || request.bytes[1] == 0x54 ? vfo : split;
    }
  }
};

// Runs the poller for one read at its time; the exchange holds the line for `held`.
CatFrame readOnce(RadioPoller& poller, const Radio& radio, Time& now,
                  std::chrono::milliseconds held = 20ms) {
  now = std::max(now, poller.nextReadAt());
  const CatFrame request = poller.nextRequest();
  const Time started = now;
  now += held;
  poller.finished(answered(request, radio.answer(request)), started, now);
  return request;
}

TEST(RadioPoller, EachRoundReadsWhatTheModelKeepsWhere) {
  struct Case {
    RadioModel model;
    bool transmitting;
    std::vector<Bytes> requests;
  } cases[] = {
      {RadioModel::Ft857,
       false,
       {{0, 0, 0, 0, 0x03},
        {0, 0, 0, 0, 0xF7},
        {0, 0, 0, 0, 0xE7},
        {0x00, 0x68, 0, 0, 0xBB},
        {0x00, 0x8C, 0, 0, 0xBB}}},
      {RadioModel::Ft817,
       false,
       {{0, 0, 0, 0, 0x03},
        {0, 0, 0, 0, 0xF7},
        {0, 0, 0, 0, 0xE7},
        {0x00, 0x54, 0, 0, 0xBB},
        {0x00, 0x7A, 0, 0, 0xBB}}},
      // Transmitting: no receive status, and split comes with the transmit status.
      {RadioModel::Ft857, true, {{0, 0, 0, 0, 0x03}, {0, 0, 0, 0, 0xF7}, {0x00, 0x68, 0, 0, 0xBB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.model == RadioModel::Ft857 ? "857" : "817")
                                    << (c.transmitting ? " TX" : " RX"));
    Radio radio;
    if (c.model == RadioModel::Ft817) {
      radio.vfo = {0x00, 0x01};    // 0x55 bit 0, read at 0x54
      radio.split = {0x80, 0x00};  // 0x7A bit 7
    }
    if (c.transmitting) radio.txStatus = 0x28;  // split on, power 8
    RadioPoller poller(c.model, 4800);
    Time now{};
    for (int round = 0; round < 2; ++round)
      for (const Bytes& expected : c.requests)
        EXPECT_EQ(bytesOf(readOnce(poller, radio, now)), expected) << "round " << round;

    const RadioReading& state = poller.state();
    EXPECT_EQ(state.frequency, (FrequencyAndMode{14572500, kModeFm}));
    EXPECT_EQ(state.transmitting, c.transmitting);
    EXPECT_EQ(state.split, true);
    EXPECT_EQ(state.vfoB, true);
    EXPECT_TRUE(state.answering);
    if (c.transmitting) {
      EXPECT_EQ(state.power, 8);
      EXPECT_FALSE(state.rx);
    } else {
      EXPECT_EQ(state.rx, (RxStatus{5, false, false, false}));
      EXPECT_FALSE(state.power);
    }
  }
}

// About twice a second at 4800, faster at higher rates; and however slowly the radio answers,
// the reads hold the line at most half of the time.
TEST(RadioPoller, PaceFollowsTheRateAndLeavesHalfTheLineFree) {
  EXPECT_EQ(round_period(4800), 500ms);
  EXPECT_EQ(round_period(9600), 250ms);
  EXPECT_EQ(round_period(38400), 100ms);

  for (const std::int32_t rate : {4800, 9600, 38400}) {
    for (const auto processing : {0ms, 60ms}) {
      SCOPED_TRACE(testing::Message() << rate << " baud, radio takes " << processing.count());
      RadioPoller poller(RadioModel::Ft857, rate);
      Radio radio;
      Time now{};
      const Time start = now;
      std::chrono::nanoseconds busy{};
      int rounds = 0;
      while (now - start < 10s) {
        // Request and answer on the line (11 bits a byte), and the radio's time.
        const auto lineTime = [&](std::size_t bytes) {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::microseconds(bytes * 11 * 1'000'000 / static_cast<std::size_t>(rate)));
        };
        const CatFrame next = poller.nextRequest();
        const auto held = lineTime(5 + radio.answer(next).size()) + processing + 1ms;
        busy += held;
        if (readOnce(poller, radio, now, held).opcode() == kOpReadFrequency) ++rounds;
      }
      const double seconds = std::chrono::duration<double>(now - start).count();
      EXPECT_LE(std::chrono::duration<double>(busy).count(), seconds / 2 + 0.1);
      const double perSecond = rounds / seconds;
      if (processing == 0ms) {
        EXPECT_NEAR(perSecond, 1.0 / std::chrono::duration<double>(round_period(rate)).count(),
                    0.3);
      }
      EXPECT_GE(perSecond, 1.2);
    }
  }
}

TEST(RadioPoller, ACommandIsTakenBeforeTheNextRead) {
  RadioPoller poller(RadioModel::Ft817, 4800);
  Radio radio;
  Time now{};
  readOnce(poller, radio, now);
  const Time due = poller.nextReadAt();
  poller.commandSent(kOpToggleVfo, now);
  EXPECT_EQ(poller.nextReadAt(), std::max(due, now + 100ms));  // the FT-817's time after a toggle
}

TEST(RadioPoller, SilenceGreysOutAndGarbleIsDropped) {
  RadioPoller poller(RadioModel::Ft857, 4800);
  Radio radio;
  Time now{};
  for (int i = 0; i < 5; ++i) readOnce(poller, radio, now);  // one whole round
  const RadioReading known = poller.state();

  // Garbled (digits that are not BCD) and short answers are dropped, and polling goes on.
  const CatFrame frequencyRead = command_frame(kOpReadFrequency);
  ASSERT_EQ(poller.nextRequest(), frequencyRead);
  now = poller.nextReadAt();
  poller.finished(answered(frequencyRead, {0x1A, 0x57, 0x25, 0x00, 0x08}), now, now + 20ms);
  EXPECT_EQ(poller.state(), known);
  now = poller.nextReadAt();
  const CatFrame next = poller.nextRequest();
  poller.finished({Answer::Status::Short, next, {}, {}}, now, now + 300ms);
  EXPECT_EQ(poller.state(), known);
  EXPECT_NE(poller.nextRequest(), next);

  // Nothing at all: the readout says so, keeps what it knew, and asks for the frequency only,
  // every two seconds, until the radio answers.
  now = poller.nextReadAt();
  poller.finished({Answer::Status::None, poller.nextRequest(), {}, {}}, now, now + 300ms);
  EXPECT_FALSE(poller.state().answering);
  EXPECT_EQ(poller.state().frequency, known.frequency);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(poller.nextRequest(), frequencyRead);
    EXPECT_EQ(poller.nextReadAt(), now + 300ms + kSilentPeriod);
    now = poller.nextReadAt();
    poller.finished({Answer::Status::None, frequencyRead, {}, {}}, now, now + 300ms);
  }
  radio.frequency = {0x00, 0x70, 0x74, 0x00, 0x01};
  readOnce(poller, radio, now);
  EXPECT_TRUE(poller.state().answering);
  EXPECT_EQ(poller.state().frequency, (FrequencyAndMode{707400, kModeUsb}));
  EXPECT_EQ(poller.nextRequest(), command_frame(kOpReadTxStatus));  // the round goes on
}

// The readout on a link: it starts each read when due and collects its answer without blocking.
// A read left in flight by an earlier readout (the model changed) is let finish, and its answer
// is not taken for the new readout's.
TEST(RadioReadout, ReadsOverTheLinkAndAnEarlierReadIsNotTaken) {
  test::FakePort::Script script;
  test::FakePort::Record record;
  Time now{};
  SerialLink link(std::make_unique<test::FakePort>(script, record),
                  LinkClock{[&] { return now; }, [&](ReadoutClock::duration d) { now += d; }});
  link.open("ttyUSB0", "4800");
  {
    RadioReadout earlier(link, RadioModel::Ft857, 4800);
    script.input = {{}};
    EXPECT_EQ(earlier.step(now), now + kAnswerCheck);
    EXPECT_TRUE(link.reading());
  }
  RadioReadout readout(link, RadioModel::Ft817, 4800);
  script.input = {{0x14, 0x57, 0x25, 0x00, 0x08}, {}};  // the earlier read's answer
  EXPECT_EQ(readout.step(now), now + kAnswerCheck);
  now += 20ms;
  script.input = {{0x00, 0x70, 0x74, 0x00, 0x01}};
  const Time next = readout.step(now);
  EXPECT_EQ(readout.state().frequency, (FrequencyAndMode{707400, kModeUsb}));
  EXPECT_EQ(next, now + 20ms);  // as long as the read held the line
  const Bytes frequencyRead = bytesOf(command_frame(kOpReadFrequency));
  EXPECT_EQ(record.writes, (std::vector<Bytes>{frequencyRead, frequencyRead}));
  now = next;
  readout.step(now);
  EXPECT_EQ(record.writes.back(), bytesOf(command_frame(kOpReadTxStatus)));
}

TEST(ReadoutText, WhatTheStripShows) {
  // Nothing polled: nothing shown, greyed out.
  EXPECT_EQ(readout_texts(nullptr),
            (ReadoutTexts{"", "", "", "", "", "S-meter", "", 0, "", false}));

  RadioReading receiving;
  receiving.frequency = FrequencyAndMode{14572500, kModeFmNarrow};
  receiving.vfoB = false;
  receiving.split = true;
  receiving.transmitting = false;
  receiving.rx = RxStatus{12, false, false, true};
  EXPECT_EQ(readout_texts(&receiving), (ReadoutTexts{"145.72500 MHz", "FM-N", "VFO A", "Split on",
                                                     "RX", "S-meter", "S9+30", 12, "", true}));

  RadioReading transmitting = receiving;
  transmitting.transmitting = true;
  transmitting.rx.reset();
  transmitting.power = 8;
  transmitting.answering = false;  // what it knew stays, greyed out
  EXPECT_EQ(readout_texts(&transmitting),
            (ReadoutTexts{"145.72500 MHz", "FM-N", "VFO A", "Split on", "TX", "Power", "Power 8", 8,
                          "no answer from the radio", false}));
}

TEST(ReadoutText, FrequencyAndSMeter) {
  EXPECT_EQ(frequency_text(14572500), "145.72500");
  EXPECT_EQ(frequency_text(707400), "7.07400");
  EXPECT_EQ(frequency_text(99999999), "999.99999");
  const std::pair<std::uint8_t, const char*> meters[] = {
      {0, "S0"}, {5, "S5"}, {9, "S9"}, {10, "S9+10"}, {15, "S9+60"}};
  for (const auto& [value, text] : meters) EXPECT_EQ(s_meter_text(value), text);
}

}  // namespace
}  // namespace catdeck
