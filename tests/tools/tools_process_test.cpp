// catdeck-send as a whole process, on pseudo-terminals.

#include "serial/port_lock.hpp"
#include "serial/qt_serial_port.hpp"
#include "support/process_run.hpp"
#include "support/pty_pair.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Finished;

Finished runSend(const QStringList& args) { return test::run_process(CATDECK_SEND_PATH, args); }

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

// Asked for, the trace tells what went over the line and when.
TEST(CatdeckSend, TraceShowsEachFrameWithItsTimeAndOutcome) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  qputenv("CATDECK_TRACE", "1");
  const Finished run = runSend({"--port", QString::fromStdString(pty.path()), "lock", "vfo"});
  qunsetenv("CATDECK_TRACE");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each line: the time as HH:MM:SS.mmm, then what happened.
  std::vector<std::string> events;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    const bool timed = line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
                       line[12] == ' ' && std::all_of(line.begin(), line.begin() + 12, [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                       });
    EXPECT_TRUE(timed) << line;
    events.push_back(line.substr(std::min<std::size_t>(13, line.size())));
  }
  ASSERT_EQ(events.size(), 3u) << run.err;
  EXPECT_TRUE(events[0].starts_with("catdeck-send: open ")) << events[0];
  EXPECT_TRUE(events[0].ends_with(" at 4800: Port is openned")) << events[0];
  EXPECT_EQ(events[1], "catdeck-send: frame 00 00 00 00 00: sent");
  EXPECT_EQ(events[2], "catdeck-send: frame 00 00 00 00 81: sent");
  EXPECT_EQ(pty.read(10), (Bytes{0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x81}));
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
      {{"--port", port, "tone", "88.5", "tone", "88"},
       "catdeck-send: tone takes one of the 50 CTCSS tones, 67.0 to 254.1 Hz (see --help): "
       "'88'; the nearest are 85.4 and 88.5\n"},
      {{"--port", port, "clar", "on", "clar-offset", "-10000"},
       "catdeck-send: clar-offset takes -9990 to 9990 Hz: '-10000'\n"},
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

// Starts catdeck-send with arguments passed as bytes, as a shell would pass them; its standard
// error goes to `errorOut` when given.
pid_t startSend(std::vector<std::string> args, int errorOut = -1) {
  args.insert(args.begin(), CATDECK_SEND_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (errorOut >= 0) ::posix_spawn_file_actions_adddup2(&actions, errorOut, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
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
// the next one waits to leave; the signal ends that wait, and catdeck-send says so.
TEST(CatdeckSend, StopSignalsReleaseThePort) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error();
    const std::string lockFile = lock_file_for(pty.path()).path;
    std::vector<std::string> args = {"--port", pty.path()};
    args.insert(args.end(), 20000, "lock");
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t send = startSend(args, errors[1]);
    ::close(errors[1]);
    ASSERT_GT(send, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(lockFile) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(std::filesystem::exists(lockFile));
    // The line fills within milliseconds; the write after that is held well past this.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(send, signal);
    const int status = waitStatus(send);
    EXPECT_EQ(readAll(errors[0]), "catdeck-send: Write failed: interrupted by a signal\n");
    ::close(errors[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(std::filesystem::exists(lockFile));
  }
}

}  // namespace
}  // namespace catdeck
