#include "serial/qt_serial_port.hpp"

#include "serial/serial_link.hpp"
#include "support/pty_pair.hpp"

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const CatFrame& frame) { return Bytes(frame.bytes.begin(), frame.bytes.end()); }

class QtSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()) << pty.error(); }

  static std::unique_ptr<SerialLink> makeLink() {
    return std::make_unique<SerialLink>(std::make_unique<QtSerialPort>());
  }

  test::PtyPair pty;
  std::unique_ptr<SerialLink> link = makeLink();
};

TEST_F(QtSerialPortTest, SetsTheCatLineAndWritesExactlyTheFrame) {
  const std::pair<const char*, speed_t> rates[] = {
      {"4800", B4800}, {"9600", B9600}, {"38400", B38400}, {"115200", B115200}};
  for (const auto& [text, speed] : rates) {
    SCOPED_TRACE(text);
    ASSERT_EQ(link->open(pty.path(), text).status, "Port is openned");
    const termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), speed);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);  // bytes go out untranslated

    // 0x0A and 0x0D must pass as they are, too.
    const CatFrame frame = frame_for_frequency("1413410", FrequencyUnit::Hz).frame;
    EXPECT_EQ(link->send(frame), Outcome{});
    EXPECT_EQ(pty.read(5), bytesOf(frame));
    EXPECT_EQ(link->close().status, "Port closed");
  }
  EXPECT_TRUE(pty.drain().empty());
}

TEST_F(QtSerialPortTest, AcceptsANameWithoutTheDevicePrefix) {
  const std::string name = pty.path().substr(std::string("/dev/").size());
  ASSERT_EQ(link->open(name, "4800").indicator, 100);
  link->send(frame_for(RigCommand::ToggleVfo));
  EXPECT_EQ(pty.read(5), bytesOf(frame_for(RigCommand::ToggleVfo)));
}

TEST_F(QtSerialPortTest, HeldPortIsNotFreeUntilReleased) {
  ASSERT_EQ(link->open(pty.path(), "4800").indicator, 100);
  auto other = makeLink();
  EXPECT_EQ(other->open(pty.path(), "4800"), (Outcome{"Port isn't free", std::nullopt}));
  EXPECT_FALSE(other->isOpen());

  link.reset();  // releasing the link closes the port
  EXPECT_TRUE(pty.waitForHangup());
  EXPECT_EQ(other->open(pty.path(), "4800").indicator, 100);
}

TEST_F(QtSerialPortTest, MissingOrNonSerialDeviceIsReported) {
  EXPECT_EQ(link->open("/dev/catdeck-no-such-port", "4800").status, "Port not found");
  const Outcome notSerial = link->open("/dev/null", "4800");
  EXPECT_EQ(notSerial.status.value_or("").rfind("Port open failed: ", 0), 0u) << *notSerial.status;
  EXPECT_EQ(notSerial.indicator, std::nullopt);
  EXPECT_FALSE(link->isOpen());
}

TEST_F(QtSerialPortTest, FullLineTimesOutAndTheFrameNeverArrives) {
  ASSERT_EQ(link->open(pty.path(), "4800").indicator, 100);
  // Fill the line: nobody reads the master while a second writer stuffs it.
  const std::size_t stuffed = pty.fillLine();
  ASSERT_GT(stuffed, 0u);

  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = link->send(frame_for_frequency("145725", FrequencyUnit::kHz).frame);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.status, "Write failed: timed out after 500 ms");
  EXPECT_EQ(outcome.indicator, std::nullopt);
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::seconds(5));  // no hang
  EXPECT_TRUE(link->isOpen());

  const Bytes drained = pty.drain(200);
  EXPECT_TRUE(std::all_of(drained.begin(), drained.end(), [](std::uint8_t b) { return b == 0; }))
      << "bytes of the failed frame reached the line";

  // Once the line is clear the next command goes through whole.
  EXPECT_EQ(link->send(frame_for(RigCommand::LockOff)), Outcome{});
  EXPECT_EQ(pty.read(5), bytesOf(frame_for(RigCommand::LockOff)));
  EXPECT_TRUE(pty.drain().empty());
}

TEST_F(QtSerialPortTest, HungUpLineReportsAWriteFailure) {
  ASSERT_EQ(link->open(pty.path(), "4800").indicator, 100);
  pty.closeMaster();
  const Outcome outcome = link->send(frame_for(RigCommand::ModeCw));
  EXPECT_EQ(outcome.status.value_or("").rfind("Write failed: ", 0), 0u) << *outcome.status;
  EXPECT_TRUE(link->isOpen());
  EXPECT_EQ(link->close(), (Outcome{"Port closed", 0}));
}

}  // namespace
}  // namespace catdeck
