#include "serial/serial_link.hpp"

#include "serial/fake_port.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace catdeck {
namespace {

using test::FakePort;
using Status = OpenResult::Status;

using namespace std::chrono_literals;

class SerialLinkTest : public ::testing::Test {
 protected:
  // The link's clock stands still unless a test moves it; a sleep moves it and is recorded
  // among the port's calls.
  LinkClock fakeClock() {
    return {[this] { return now; },
            [this](std::chrono::steady_clock::duration d) {
              record.calls.push_back(
                  "sleep " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) +
                  " ms");
              now += d;
            }};
  }

  FakePort::Script script;
  FakePort::Record record;
  std::chrono::steady_clock::time_point now;
  SerialLink link{std::make_unique<FakePort>(script, record), fakeClock()};

  static Outcome status(std::string_view text, std::optional<int> level = std::nullopt) {
    return {std::string(text), level};
  }
};

TEST_F(SerialLinkTest, ListsPortsAsTheSystemReportsThem) {
  script.names = {"ttyUSB1", "ttyS0", "ttyUSB0"};
  EXPECT_EQ(link.listPorts(), script.names);
}

TEST_F(SerialLinkTest, OpenAppliesTheCatLineSettings) {
  EXPECT_EQ(link.open("/dev/ttyUSB0", " 9600 "), status("Port is openned", 100));
  ASSERT_EQ(record.opens.size(), 1u);
  const PortSettings& s = record.opens[0];
  EXPECT_EQ(s.name, "/dev/ttyUSB0");
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.writeTimeoutMs, 500);
  EXPECT_TRUE(link.isOpen());
}

TEST_F(SerialLinkTest, EmptyBoxesTouchNothing) {
  for (auto [port, rate] : {std::pair{"", "4800"}, std::pair{"ttyUSB0", ""}, std::pair{"", ""}}) {
    EXPECT_EQ(link.open(port, rate), status("Please Select Port Settings"));
  }
  EXPECT_TRUE(record.opens.empty());
  EXPECT_EQ(record.closes, 0);
}

TEST_F(SerialLinkTest, SecondOpenKeepsTheFirstSettings) {
  link.open("ttyUSB0", "4800");
  EXPECT_EQ(link.open("ttyUSB1", "9600"), status("Port isn't openned"));
  EXPECT_EQ(record.opens.size(), 1u);
  EXPECT_EQ(record.closes, 0);
  EXPECT_TRUE(link.isOpen());
}

TEST_F(SerialLinkTest, BadRateIsRefusedBeforeThePortIsTouched) {
  for (const char* rate : {"fast", "4800.0", "9 600", "0", "-4800", "4294967296", "2147483648"}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(link.open("ttyUSB0", rate), status("Invalid baud rate"));
  }
  EXPECT_TRUE(record.opens.empty());
}

TEST_F(SerialLinkTest, FailedOpenKeepsTheIndicatorAndSaysWhy) {
  // Texts that would not fit the status line stand for a longer one, given as the detail; the
  // whole text is what the hub and catdeck-send print. A port this user may not open is not
  // free to the status line, and the whole text says what to do.
  const std::string staleLock =
      "Port locked by a program that is no longer running; to free it, remove its lock file: "
      "sudo rm /var/lock/LCK..ttyUSB0";
  const std::tuple<OpenResult, std::string, std::string, std::string> cases[] = {
      {{Status::AccessDenied, "Device or resource busy"}, "Port isn't free", "", "Port isn't free"},
      {{Status::PermissionDenied, "Permission denied"},
       "Port isn't free",
       "",
       "permission denied: add yourself to the dialout group"},
      {{Status::NotFound, "No such file or directory"}, "Port not found", "", "Port not found"},
      {{Status::StaleLock, "/var/lock/LCK..ttyUSB0"},
       "Port locked by a stale lock file",
       staleLock,
       staleLock},
      {{Status::Failed, "Inappropriate ioctl for device"},
       "Port open failed",
       "Port open failed: Inappropriate ioctl for device",
       "Port open failed: Inappropriate ioctl for device"},
  };
  for (const auto& [result, text, detail, whole] : cases) {
    SCOPED_TRACE(text);
    script.openResult = result;
    EXPECT_EQ(link.open("ttyUSB0", "4800"), (Outcome{text, std::nullopt, detail}));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(status::open_failure_text(link.portRefusal()), whole);
  }
  // An open refused before the port was asked leaves no refusal of the port's.
  EXPECT_EQ(link.open("ttyUSB0", "fast"), status("Invalid baud rate"));
  EXPECT_TRUE(link.portRefusal().ok());
}

TEST_F(SerialLinkTest, CloseAlwaysReportsClosedAndZeroesTheIndicator) {
  EXPECT_EQ(link.close(), status("Port closed", 0));  // never opened
  link.open("ttyUSB0", "4800");
  EXPECT_EQ(link.close(), status("Port closed", 0));
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(record.closes, 2);
}

TEST_F(SerialLinkTest, SendWritesOneWholeFrameAndLeavesTheStatus) {
  link.open("ttyUSB0", "4800");
  EXPECT_EQ(link.send(frame_for(RigCommand::LockOn)), Outcome{});
  EXPECT_EQ(link.send(frame_for(RigCommand::LockOn)), Outcome{});
  EXPECT_EQ(link.sendFrequency("145725", FrequencyUnit::kHz), Outcome{});
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0, 0, 0, 0, 0x00}, {0, 0, 0, 0, 0x00}, {0x14, 0x57, 0x25, 0x00, 0x01}};
  EXPECT_EQ(record.writes, expected);
}

TEST_F(SerialLinkTest, SendOnAClosedPortWritesNothing) {
  EXPECT_EQ(link.send(frame_for(RigCommand::ModeUsb)), status("Port Not Opened"));
  EXPECT_EQ(link.sendFrequency("7074", FrequencyUnit::kHz), status("Port Not Opened"));
  EXPECT_TRUE(record.writes.empty());
}

TEST_F(SerialLinkTest, BadFrequencyFailsTheSameWayOpenOrClosed) {
  for (bool open : {false, true}) {
    if (open) link.open("ttyUSB0", "4800");
    EXPECT_EQ(link.sendFrequency("145.725", FrequencyUnit::kHz), status("Invalid frequency"));
    EXPECT_EQ(link.sendFrequency("1296000", FrequencyUnit::kHz), status("Frequency out of range"));
  }
  EXPECT_TRUE(record.writes.empty());
}

TEST_F(SerialLinkTest, FailedWriteIsReportedAndChangesNothingElse) {
  link.open("ttyUSB0", "4800");
  const std::pair<WriteResult, std::string> cases[] = {
      {{WriteResult::Status::TimedOut, "timed out after 500 ms"},
       "Write failed: timed out after 500 ms"},
      {{WriteResult::Status::Interrupted, "interrupted by a signal"},
       "Write failed: interrupted by a signal"},
      {{WriteResult::Status::Failed, "Input/output error"}, "Write failed: Input/output error"},
  };
  for (const auto& [result, text] : cases) {
    script.writeResult = result;
    EXPECT_EQ(link.send(frame_for(RigCommand::SplitOn)),
              (Outcome{"Write failed", std::nullopt, text}));
    EXPECT_TRUE(link.isOpen());
  }
  EXPECT_EQ(record.writes.size(), 3u);  // one attempt each, no retry
  EXPECT_EQ(record.closes, 0);
}

// A write that failed may have left part of a frame on the line. The radio drops it only if
// nothing follows within 200 ms, so the next frame, or the close that lets another program
// in, waits until the line has been quiet for longer than that; frames that went out whole
// never wait.
TEST_F(SerialLinkTest, AfterAFailedWriteTheLineStaysQuietLongerThanTheFrameGap) {
  ASSERT_GT(kQuietAfterFailure, std::chrono::milliseconds(kFrameGapMs));
  link.open("ttyUSB0", "4800");
  const CatFrame frame = frame_for(RigCommand::ModeFm);
  link.send(frame);
  link.send(frame);
  script.writeResult = {WriteResult::Status::TimedOut, "timed out after 500 ms"};
  link.send(frame);
  script.writeResult = {};
  now += 50ms;
  link.send(frame);  // too soon: waits out the rest
  link.send(frame);
  script.writeResult = {WriteResult::Status::Failed, "Input/output error"};
  link.send(frame);
  script.writeResult = {};
  now += 300ms;
  link.send(frame);  // late enough: no wait
  script.writeResult = {WriteResult::Status::TimedOut, "timed out after 500 ms"};
  link.send(frame);
  now += 100ms;
  link.close();  // holds the port until the line has been quiet long enough
  const std::string rest = "sleep " + std::to_string((kQuietAfterFailure - 50ms).count()) + " ms";
  const std::string closeRest =
      "sleep " + std::to_string((kQuietAfterFailure - 100ms).count()) + " ms";
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"write", "write", "write", rest, "write", "write", "write",
                                      "write", "write", closeRest, "close"}));
}

// A read: what came unasked is thrown away, the request goes out as a send does, and the answer
// is collected without blocking until it is whole; then it is handed out once.
TEST_F(SerialLinkTest, ReadSendsTheRequestAndCollectsTheAnswer) {
  link.open("ttyUSB0", "4800");
  const CatFrame request = command_frame(kOpReadFrequency);
  script.input = {{}, {0x14, 0x57}, {0x25, 0x00, 0x08}};
  EXPECT_EQ(link.startRead(request).status, Answer::Status::Waiting);
  EXPECT_EQ(link.answer().status, Answer::Status::Waiting);  // nothing yet
  EXPECT_EQ(link.answer().status, Answer::Status::Waiting);  // two of five bytes
  const Answer answer = link.answer();
  EXPECT_EQ(answer.status, Answer::Status::Complete);
  EXPECT_EQ(answer.request, request);
  EXPECT_EQ(answer.bytes, (std::vector<std::uint8_t>{0x14, 0x57, 0x25, 0x00, 0x08}));
  EXPECT_FALSE(link.reading());
  EXPECT_EQ(link.answer().status, Answer::Status::Failed);  // no read any more
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"discard", "write", "read 0 ms", "read 0 ms", "read 0 ms"}));
  EXPECT_EQ(record.writes, (std::vector<std::vector<std::uint8_t>>{{0, 0, 0, 0, 0x03}}));
}

// The radio takes one exchange at a time: a command given while an answer is due goes out
// right after that answer (or its time limit), never in the middle, and the answer is kept.
TEST_F(SerialLinkTest, SendWaitsForTheAnswerInFlightAndKeepsIt) {
  link.open("ttyUSB0", "4800");
  script.input = {{}, {0x81}};
  link.startRead(command_frame(kOpReadTxStatus));
  EXPECT_EQ(link.answer().status, Answer::Status::Waiting);
  now += 100ms;
  EXPECT_EQ(link.send(frame_for(RigCommand::SplitOn)), Outcome{});
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"discard", "write", "read 0 ms", "read 200 ms", "write"}));
  const Answer answer = link.answer();
  EXPECT_EQ(answer.status, Answer::Status::Complete);
  EXPECT_EQ(answer.bytes, std::vector<std::uint8_t>{0x81});
}

TEST_F(SerialLinkTest, ReadsThatGetNoWholeAnswer) {
  link.open("ttyUSB0", "4800");
  // Nothing within the limit; part of an answer; the time runs out while collecting.
  script.input = {{}};
  link.startRead(command_frame(kOpReadRxStatus));
  EXPECT_EQ(link.awaitAnswer().status, Answer::Status::None);
  script.input = {{0x14, 0x57}};
  link.startRead(command_frame(kOpReadFrequency));
  const Answer partial = link.awaitAnswer();
  EXPECT_EQ(partial.status, Answer::Status::Short);
  EXPECT_EQ(partial.bytes, (std::vector<std::uint8_t>{0x14, 0x57}));
  script.input = {{0x00}};
  link.startRead(eeprom_read_frame(0x68));
  EXPECT_EQ(link.answer().status, Answer::Status::Waiting);
  now += kAnswerTimeout;
  EXPECT_EQ(link.answer().status, Answer::Status::Short);

  // A request that does not go out is no read.
  script.writeResult = {WriteResult::Status::Failed, "Input/output error"};
  const Answer failed = link.startRead(command_frame(kOpReadFrequency));
  EXPECT_EQ(failed.status, Answer::Status::Failed);
  EXPECT_EQ(failed.reason, "Write failed: Input/output error");
  EXPECT_FALSE(link.reading());
  link.close();
  EXPECT_EQ(link.startRead(command_frame(kOpReadFrequency)).reason, "Port Not Opened");
}

TEST_F(SerialLinkTest, ReleasingTheLinkClosesThePort) {
  FakePort::Script otherScript;
  FakePort::Record otherRecord;
  {
    SerialLink other(std::make_unique<FakePort>(otherScript, otherRecord));
    other.open("ttyUSB0", "4800");
  }
  EXPECT_FALSE(otherRecord.open);
  EXPECT_EQ(otherRecord.closes, 1);
}

}  // namespace
}  // namespace catdeck
