// catdeck-send and catdeck-sim as whole processes, on pseudo-terminals.

#include "serial/port_lock.hpp"
#include "serial/qt_serial_port.hpp"
#include "support/pty_pair.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
};

Finished runSend(const QStringList& args) {
  QProcess process;
  process.start(CATDECK_SEND_PATH, args);
  Finished result;
  if (!process.waitForFinished(20000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

TEST(CatdeckSend, WritesEveryFrameOfTheLineInOrder) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  const Finished run =
      runSend({"--port", QString::fromStdString(pty.path()), "--baud", "9600", "freq", "145725",
               "mode", "usb", "split", "on", "vfo", "freq", "14074990", "hz", "lock"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(pty.read(30),
            (Bytes{0x14, 0x57, 0x25, 0x00, 0x01, 0x01, 0,    0,    0,    0x07, 0, 0, 0, 0, 0x02,
                   0,    0,    0,    0,    0x81, 0x01, 0x40, 0x74, 0x99, 0x01, 0, 0, 0, 0, 0x00}));
  EXPECT_TRUE(pty.drain().empty());
}

TEST(CatdeckSend, BadCommandLineSendsNothing) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  const QString port = QString::fromStdString(pty.path());
  const std::pair<QStringList, std::string> cases[] = {
      {{"--port", port, "lock", "freq", "145.725"}, "catdeck-send: Invalid frequency: '145.725'\n"},
      {{"--port", port, "lock", "freq", "1296000"},
       "catdeck-send: Frequency out of range: '1296000'\n"},
      {{"--port", port, "lock", "lcok"}, "catdeck-send: unknown command 'lcok'\n"},
      {{"--port", port, "--baud", "fast", "lock"}, "catdeck-send: Invalid baud rate: 'fast'\n"},
      {{"--port", port}, "catdeck-send: no command given (see --help)\n"},
      {{"lock"}, "catdeck-send: no port given (--port PORT; --list shows them)\n"},
      {{"--frobnicate", "lock"}, "catdeck-send: Unknown option 'frobnicate'.\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    const Finished run = runSend(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, message);
  }
  EXPECT_TRUE(pty.drain().empty());
}

TEST(CatdeckSend, PortFailuresExitWithOne) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  QtSerialPort holder;
  PortSettings settings;
  settings.name = pty.path();
  ASSERT_TRUE(holder.open(settings).ok());

  Finished run = runSend({"--port", QString::fromStdString(pty.path()), "lock"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "catdeck-send: Port isn't free\n");
  run = runSend({"--port", "/dev/catdeck-no-such-port", "lock"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "catdeck-send: Port not found\n");
  holder.close();
  EXPECT_TRUE(pty.drain().empty());
}

// Starts catdeck-send with arguments passed as bytes, as a shell would pass them.
pid_t startSend(std::vector<std::string> args) {
  args.insert(args.begin(), CATDECK_SEND_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int waitStatus(pid_t pid) {
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(CatdeckSend, PortPathIsUsedByteForByte) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  char dir[] = "/tmp/catdeck-send-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string odd = std::string(dir) + "/radio-\xff\xfe";
  ASSERT_EQ(::symlink(pty.path().c_str(), odd.c_str()), 0);
  const int status = waitStatus(startSend({"--port", odd, "vfo"}));
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pty.read(5), (Bytes{0, 0, 0, 0, 0x81}));
}

// Killed mid-run, catdeck-send still closes the port and removes its lock file, then ends by
// the signal it got. Nobody reads the line, so the run lasts: thousands of frames fill it, and
// the next one waits out its write timeout.
TEST(CatdeckSend, StopSignalsReleaseThePort) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    const std::string lockFile = lock_file_for(pty.path()).path;
    std::vector<std::string> args = {"--port", pty.path()};
    args.insert(args.end(), 20000, "lock");
    const pid_t send = startSend(args);
    ASSERT_GT(send, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(lockFile) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(std::filesystem::exists(lockFile));
    ::kill(send, signal);
    const int status = waitStatus(send);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(std::filesystem::exists(lockFile));
  }
}

// The virtual radio as a process, and a CAT program's end of its line.
class SimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (cat >= 0) ::close(cat);
    if (sim.state() != QProcess::NotRunning) {
      sim.kill();
      sim.waitForFinished();
    }
  }

  void start(const QStringList& args) {
    sim.start(CATDECK_SIM_PATH, args);
    ASSERT_TRUE(sim.waitForStarted());
  }
  std::string line() {
    while (!sim.canReadLine())
      if (!sim.waitForReadyRead(5000)) return "<no line>";
    return sim.readLine().trimmed().toStdString();
  }
  QJsonObject jsonLine() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line())).object();
  }

  // Opens the radio's port as a CAT program would, with the given line.
  void openCat(const std::string& path, speed_t speed = B4800, tcflag_t format = CS8 | CSTOPB) {
    cat = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(cat, 0) << path;
    setLine(speed, format);
  }
  void setLine(speed_t speed, tcflag_t format) {
    termios t{};
    ::tcgetattr(cat, &t);
    ::cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD)) | format;
    ::cfsetspeed(&t, speed);
    ASSERT_EQ(::tcsetattr(cat, TCSANOW, &t), 0);
  }
  void write(const Bytes& bytes) {
    ASSERT_EQ(::write(cat, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  Bytes answer(std::size_t count) {
    Bytes out;
    while (out.size() < count) {
      pollfd pfd{cat, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) break;
      std::uint8_t buffer[64];
      const ssize_t n = ::read(cat, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  QProcess sim;
  int cat = -1;
};

TEST_F(SimTest, DecodesKeepsStateAndAnswersInJson) {
  start({"--json"});
  const QJsonObject port = jsonLine();
  ASSERT_EQ(port["event"].toString(), "port");
  openCat(port["path"].toString().toStdString());

  write({0, 0, 0, 0, 0x81});  // VFO B
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "line"}, {"settings", "4800 8N2"}, {"cat", true}}));
  QJsonObject frame = jsonLine();
  EXPECT_EQ(frame["command"].toString(), "VFO");
  EXPECT_EQ(frame["state"].toObject()["vfo"].toString(), "B");

  write({0x00, 0x70, 0x74, 0x00, 0x01});  // 7.074 MHz on VFO B
  frame = jsonLine();
  EXPECT_EQ(frame["text"].toString(), "FREQ 7.07400 MHz");
  EXPECT_EQ(frame["state"].toObject()["frequency_b_hz"].toInteger(), 7074000);

  write({0, 0, 0, 0, 0x03});
  EXPECT_EQ(answer(5), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
  EXPECT_EQ(jsonLine()["answer"].toString(), "00 70 74 00 01");
  write({0x00, 0x68, 0, 0, 0xBB});
  EXPECT_EQ(answer(2), (Bytes{0x01, 0x00}));
  write({0, 0, 0, 0, 0xF7});
  EXPECT_EQ(answer(1), Bytes{0xFF});
  write({0, 0, 0, 0, 0xE7});
  EXPECT_EQ(answer(1), Bytes{0x80});
  for (int i = 0; i < 3; ++i) jsonLine();

  // A sender that changes its line is reported, and warned about when it is not 8N2.
  setLine(B9600, CS8);
  write({0, 0, 0, 0, 0x00});
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "line"}, {"settings", "9600 8N1"}, {"cat", false}}));
  EXPECT_EQ(jsonLine()["text"].toString(), "LOCK ON");
  EXPECT_NE(sim.readAllStandardError().toStdString().find("warning: the line is 9600 8N1"),
            std::string::npos);
}

TEST_F(SimTest, TextLinesAckLinkAndCleanExit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string link = dir.filePath("radio").toStdString();
  start({"--link", QString::fromStdString(link), "--ack"});
  const std::string first = line();
  ASSERT_EQ(first.rfind("PORT /dev/", 0), 0u) << first;
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(first, "PORT " + std::string(target) + " (link " + link + ")");

  openCat(link);
  write({0x14, 0x57, 0x25, 0x00, 0x01, 0x01, 0, 0, 0, 0x07, 1, 2, 3, 4, 0x42});
  EXPECT_EQ(answer(2), (Bytes{0x00, 0x00}));  // both set commands acknowledged
  EXPECT_EQ(line(), "LINE 4800 8N2");
  EXPECT_EQ(line(), "FREQ 145.72500 MHz");
  EXPECT_EQ(line(), "MODE USB");
  EXPECT_EQ(line(), "UNKNOWN 0x42 (01 02 03 04 42)");

  sim.terminate();  // SIGTERM
  ASSERT_TRUE(sim.waitForFinished(5000));
  EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sim.exitCode(), 0);
  EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link was left behind";
}

TEST_F(SimTest, SendIntoTheVirtualRadio) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath("radio");
  start({"--json", "--link", link});
  ASSERT_EQ(jsonLine()["event"].toString(), "port");

  const Finished run =
      runSend({"--port", link, "vfo", "freq", "14074", "mode", "dig", "split", "on"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "line"}, {"settings", "4800 8N2"}, {"cat", true}}));
  EXPECT_EQ(jsonLine()["command"].toString(), "VFO");
  EXPECT_EQ(jsonLine()["command"].toString(), "FREQ");
  EXPECT_EQ(jsonLine()["command"].toString(), "MODE");
  const QJsonObject last = jsonLine();
  EXPECT_EQ(last["bytes"].toString(), "00 00 00 00 02");
  EXPECT_EQ(last["state"].toObject(), (QJsonObject{{"vfo", "B"},
                                                   {"frequency_a_hz", 7074000},
                                                   {"frequency_b_hz", 14074000},
                                                   {"mode", "DIG"},
                                                   {"lock", false},
                                                   {"split", true},
                                                   {"transmitting", false}}));
}

}  // namespace
}  // namespace catdeck
