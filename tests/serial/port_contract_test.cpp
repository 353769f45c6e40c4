// What every SerialPort must do, run against both: the port on Qt SerialPort (the window's)
// and the port on termios (catdeck-send's), on pseudo-terminals standing in for the radio.

#include "serial/port_list.hpp"
#include "serial/port_lock.hpp"
#include "serial/port_types.hpp"
#include "serial/serial_link.hpp"
#include "support/pty_pair.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace catdeck {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const CatFrame& frame) { return Bytes(frame.bytes.begin(), frame.bytes.end()); }

// A temporary folder, removed with all it holds.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/catdeck-port-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The id of a process that has ended.
pid_t deadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A lock file as a program killed while it held the port leaves it, owned by the caller.
void leaveLockFile(const std::string& path, pid_t pid) {
  std::ofstream(path) << pid << "\ncatdeck-send\n\n\n\n";
  ::chmod(path.c_str(), 0644);
}

template <typename Port>
class PortContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(radio.ok()) << radio.error(); }

  static std::unique_ptr<SerialLink> makeLink() {
    return std::make_unique<SerialLink>(std::make_unique<Port>());
  }
  static std::unique_ptr<SerialLink> makeOtherLink() {
    return std::make_unique<SerialLink>(std::make_unique<test::OtherPort<Port>>());
  }
  std::string lockFile() const { return lock_file_for(radio.path()).path; }

  // Opens the radio's port as another user (nobody), in a child process, and gives back the
  // status line, its detail, and with `reason` the whole text the hub and catdeck-send print,
  // a line each. Needs root.
  std::string openedAsNobody(bool reason) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(3);
      const auto opener = makeLink();
      const Outcome refused = opener->open(radio.path(), "4800");
      std::string text = refused.status.value_or("") + "\n" + refused.detail;
      if (reason) text += "\n" + status::open_failure_text(opener->portRefusal());
      const bool sent = ::write(report[1], text.data(), text.size()) == ssize_t(text.size());
      ::_exit(sent ? 0 : 4);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
  }

  test::PtyPair radio;
  std::unique_ptr<SerialLink> link = makeLink();
};

TYPED_TEST_SUITE(PortContract, test::BothPorts, test::PortTypeNames);

TYPED_TEST(PortContract, SetsTheCatLineWritesExactlyTheFrameAndRestoresTheLine) {
  auto& pty = this->radio;
  const auto settings = pty.lineSettings();
  ASSERT_TRUE(settings);
  termios before = *settings;
  ::cfsetspeed(&before, B1200);
  before.c_cflag &= ~CSTOPB;
  ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &before), 0);

  const std::pair<const char*, speed_t> rates[] = {
      {"4800", B4800}, {"9600", B9600}, {"38400", B38400}, {"115200", B115200}};
  for (const auto& [text, speed] : rates) {
    SCOPED_TRACE(text);
    ASSERT_EQ(this->link->open(pty.path(), text).status, "Port is openned");
    const auto line = pty.lineSettings();
    ASSERT_TRUE(line);
    const termios& t = *line;
    EXPECT_EQ(cfgetospeed(&t), speed);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);  // bytes go out untranslated
    EXPECT_EQ(t.c_lflag & ICANON, 0u);

    // 0x0A and 0x0D must pass as they are, too.
    const CatFrame frame = frame_for_frequency("1413410", FrequencyUnit::Hz).frame;
    EXPECT_EQ(this->link->send(frame), Outcome{});
    EXPECT_EQ(pty.read(5), bytesOf(frame));
    EXPECT_EQ(this->link->close(), (Outcome{"Port closed", 0}));

    const auto restored = pty.lineSettings();
    ASSERT_TRUE(restored);
    const termios& after = *restored;
    EXPECT_EQ(cfgetospeed(&after), B1200);
    EXPECT_EQ(after.c_cflag & CSTOPB, 0u);
  }
  EXPECT_TRUE(pty.drain().empty());
}

TYPED_TEST(PortContract, NamesWithoutTheDevicePrefixAndLinksLeadToTheDevice) {
  auto& pty = this->radio;
  const std::string name = pty.path().substr(std::string("/dev/").size());  // "pts/3"
  ASSERT_EQ(this->link->open(name, "4800").indicator, 100);
  this->link->send(frame_for(RigCommand::ToggleVfo));
  EXPECT_EQ(pty.read(5), bytesOf(frame_for(RigCommand::ToggleVfo)));
  this->link->close();

  TempDir dir;
  const fs::path radioLink = dir.path() / "radio";
  fs::create_symlink(pty.path(), radioLink);
  ASSERT_EQ(this->link->open(radioLink.string(), "4800").indicator, 100);
  EXPECT_EQ(this->link->send(frame_for(RigCommand::LockOn)), Outcome{});
  EXPECT_EQ(pty.read(5), bytesOf(frame_for(RigCommand::LockOn)));
}

TYPED_TEST(PortContract, MissingOrNonSerialDeviceIsReported) {
  EXPECT_EQ(this->link->open("/dev/catdeck-no-such-port", "4800").status, "Port not found");
  EXPECT_EQ(this->link->open("catdeck-no-such-port", "4800").status, "Port not found");
  EXPECT_EQ(this->link->open("/dev/null", "4800"),
            (Outcome{"Port open failed", std::nullopt,
                     "Port open failed: Inappropriate ioctl for device"}));
  EXPECT_FALSE(this->link->isOpen());
}

TYPED_TEST(PortContract, HeldPortIsNotFreeUntilReleasedWhicheverPortHoldsIt) {
  auto& pty = this->radio;
  TempDir dir;
  const fs::path byId = dir.path() / "usb-serial-by-id";
  fs::create_symlink(pty.path(), byId);
  const std::string lockFile = this->lockFile();

  for (bool otherHolds : {false, true}) {
    SCOPED_TRACE(otherHolds ? "the other port holds it" : "this port holds it");
    auto holder = otherHolds ? this->makeOtherLink() : this->makeLink();
    ASSERT_EQ(holder->open(pty.path(), "4800").indicator, 100);
    EXPECT_TRUE(fs::exists(lockFile));

    // Neither port, under the device's own name or a link to it, gets in while it is held.
    const auto other = this->makeOtherLink();
    for (SerialLink* opener : {this->link.get(), other.get()}) {
      for (const std::string& name : {pty.path(), byId.string()}) {
        EXPECT_EQ(opener->open(name, "4800"), (Outcome{"Port isn't free", std::nullopt}));
        EXPECT_FALSE(opener->isOpen());
        EXPECT_EQ(status::open_failure_text(opener->portRefusal()), "Port isn't free");
      }
    }

    holder.reset();  // releasing the link closes the port and removes its lock file
    EXPECT_TRUE(pty.waitForHangup());
    EXPECT_FALSE(fs::exists(lockFile));
    ASSERT_EQ(this->link->open(byId.string(), "4800").indicator, 100);
    this->link->close();
  }
}

TYPED_TEST(PortContract, LockFileOfAProgramThatIsGone) {
  const std::string lockFile = this->lockFile();
  leaveLockFile(lockFile, deadPid());
  ASSERT_EQ(this->link->open(this->radio.path(), "4800").indicator, 100);
  std::ifstream held(lockFile);
  pid_t holder = 0;
  held >> holder;
  EXPECT_EQ(holder, ::getpid()) << "the stale lock file was not replaced";
  this->link->close();
  EXPECT_FALSE(fs::exists(lockFile));

  // Left by root, it cannot be removed by anyone else: the message names it and how to clear it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock file others cannot remove";
  leaveLockFile(lockFile, deadPid());
  const std::string text = this->openedAsNobody(false);
  EXPECT_EQ(text, "Port locked by a stale lock file\n" + status::stale_lock_text(lockFile));
  EXPECT_EQ(status::stale_lock_text(lockFile),
            "Port locked by a program that is no longer running; to free it, remove its lock "
            "file: sudo rm " +
                lockFile);
  EXPECT_TRUE(fs::exists(lockFile));
  fs::remove(lockFile);
}

// A device this user may not open: the status line says "Port isn't free" as for a busy one, and
// the whole text (the hub's, catdeck-send's) says what to do.
TYPED_TEST(PortContract, DeviceThisUserMayNotOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open the device as another user";
  ASSERT_EQ(::chmod(this->radio.path().c_str(), 0600), 0);
  const std::string text = this->openedAsNobody(true);
  EXPECT_EQ(text, "Port isn't free\n\npermission denied: add yourself to the dialout group");
  EXPECT_FALSE(fs::exists(this->lockFile()));
}

TYPED_TEST(PortContract, LongAndNonUtf8Paths) {
  auto& pty = this->radio;
  TempDir dir;
  // A link 300 bytes deep and a link whose name holds the byte 0xFF both lead to the device.
  fs::path deep = dir.path();
  while (deep.string().size() < 280) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  const fs::path longLink = deep / "radio-at-the-end-of-a-long-path";
  const fs::path oddLink = dir.path() / "radio-\xff";
  fs::create_symlink(pty.path(), longLink);
  fs::create_symlink(pty.path(), oddLink);
  ASSERT_GT(longLink.string().size(), 300u);

  for (const fs::path& path : {longLink, oddLink}) {
    ASSERT_EQ(this->link->open(path.string(), "4800").indicator, 100) << path;
    EXPECT_EQ(this->link->send(frame_for(RigCommand::SplitOn)), Outcome{});
    EXPECT_EQ(pty.read(5), bytesOf(frame_for(RigCommand::SplitOn)));
    this->link->close();
  }
  for (const fs::path& missing : {deep / "no-radio-here", dir.path() / "no-radio-\xff"})
    EXPECT_EQ(this->link->open(missing.string(), "4800").status, "Port not found") << missing;

  // A device at a path too long for a lock file name: the reason is given, not "isn't free".
  const fs::path longFile = deep / std::string(60, 'f');
  std::ofstream(longFile).put('x');
  const Outcome refused = this->link->open(longFile.string(), "4800");
  EXPECT_EQ(refused.status, "Port open failed");
  EXPECT_EQ(refused.detail.rfind("Port open failed: the port's lock file name", 0), 0u)
      << refused.detail;
}

// The radio stops reading: frames pile up until one times out. Every frame reported as sent
// must arrive, nothing of the failed frame but what the port says may have gone out, and the
// next frame whole right after it.
TYPED_TEST(PortContract, StalledLineLosesNothingReportedAsSent) {
  auto& pty = this->radio;
  TypeParam port;
  PortSettings settings;
  settings.name = pty.path();
  ASSERT_TRUE(port.open(settings).ok());

  // Three stray bytes first, so that the line fills part-way through a frame.
  Bytes expected = {0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(port.write(expected.data(), expected.size()).ok());
  auto frameNumber = [](std::size_t i) {
    return Bytes{0xA0, std::uint8_t(i >> 8), std::uint8_t(i), 0x5A, 0x0F};
  };
  WriteResult failed;
  Bytes lastFrame;
  for (std::size_t i = 0; i < 100000 && failed.ok(); ++i) {
    lastFrame = frameNumber(i);
    failed = port.write(lastFrame.data(), lastFrame.size());
    if (failed.ok()) expected.insert(expected.end(), lastFrame.begin(), lastFrame.end());
  }
  ASSERT_EQ(failed.status, WriteResult::Status::TimedOut);
  EXPECT_EQ(failed.reason, "timed out after 500 ms");

  // The radio reads again: every frame reported as sent, then at most a part of the failed one
  // (its bytes the driver had passed on), then the next frame whole.
  const Bytes received = pty.read(expected.size(), 10000);
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "frames reported as sent were lost or changed";
  const Bytes next = bytesOf(frame_for(RigCommand::LockOff));
  ASSERT_TRUE(port.write(next.data(), next.size()).ok());
  Bytes tail = pty.read(next.size());
  const Bytes more = pty.drain();
  tail.insert(tail.end(), more.begin(), more.end());
  ASSERT_GE(tail.size(), next.size());
  const std::size_t partial = tail.size() - next.size();
  ASSERT_LT(partial, lastFrame.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + partial, lastFrame.begin()));
  EXPECT_TRUE(std::equal(tail.begin() + partial, tail.end(), next.begin()));
  EXPECT_TRUE(pty.drain().empty());
}

// The radio's answers come back through the same port: what came unasked before a request is
// thrown away, the answer is read whole, and a read waits no longer than it was told.
TYPED_TEST(PortContract, ReadsTheAnswerWithinItsTimeLimit) {
  auto& pty = this->radio;
  ASSERT_EQ(this->link->open(pty.path(), "4800").indicator, 100);
  const auto radioSends = [&](const Bytes& bytes) {
    ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  };
  radioSends({0x00, 0xF0});                                    // acknowledgements nobody read
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // they are in the port's queue
  const CatFrame request = command_frame(kOpReadFrequency);
  ASSERT_EQ(this->link->startRead(request).status, Answer::Status::Waiting);
  EXPECT_EQ(pty.read(5), bytesOf(request));
  radioSends({0x14, 0x57, 0x25});
  radioSends({0x00, 0x08});
  Answer answer = this->link->awaitAnswer();
  EXPECT_EQ(answer.status, Answer::Status::Complete);
  EXPECT_EQ(answer.bytes, (Bytes{0x14, 0x57, 0x25, 0x00, 0x08}));

  // Silence: the read gives up at its limit, not before and not much later.
  const auto started = std::chrono::steady_clock::now();
  this->link->startRead(command_frame(kOpReadRxStatus));
  answer = this->link->awaitAnswer();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer.status, Answer::Status::None);
  EXPECT_GE(waited, kAnswerTimeout);
  EXPECT_LT(waited, kAnswerTimeout + std::chrono::milliseconds(200));

  // Without waiting: what is there, and nothing more.
  TypeParam port;
  PortSettings settings;
  settings.name = pty.path();
  this->link->close();
  ASSERT_TRUE(port.open(settings).ok());
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(port.read(buffer, 4, 0).count, 0u);
  radioSends({0x81, 0x00});
  ASSERT_EQ(port.read(buffer, 1, 2000).count, 1u);
  const ReadResult rest = port.read(buffer + 1, 3, 50);
  EXPECT_EQ(rest.status, ReadResult::Status::TimedOut);
  EXPECT_EQ(rest.count, 1u);
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x81, 0x00}));
}

TYPED_TEST(PortContract, HungUpLineReportsAWriteFailure) {
  auto& pty = this->radio;
  ASSERT_EQ(this->link->open(pty.path(), "4800").indicator, 100);
  pty.closeMaster();
  const Outcome outcome = this->link->send(frame_for(RigCommand::ModeCw));
  EXPECT_EQ(outcome, (Outcome{"Write failed", std::nullopt, "Write failed: Input/output error"}));
  EXPECT_TRUE(this->link->isOpen());
  EXPECT_EQ(this->link->close(), (Outcome{"Port closed", 0}));
}

TYPED_TEST(PortContract, ListsThePortsTheSystemHas) {
  EXPECT_EQ(TypeParam().portNames(), list_serial_ports());
}

}  // namespace
}  // namespace catdeck
