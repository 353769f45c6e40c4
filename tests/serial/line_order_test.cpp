// The order of the calls each port makes on the line, seen through interposed C library
// functions: a pseudo-terminal shows the bytes but not when they left, so this is where a
// missing drain shows. A frame is reported sent only after the drain, and the close restores
// the earlier line settings only after the last frame has left.

#include "serial/port_types.hpp"
#include "serial/serial_link.hpp"
#include "support/pty_pair.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

int watchedFd = -1;
std::vector<std::string> calls;

void note(int fd, const char* what) {
  if (fd == watchedFd) calls.push_back(what);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
  note(fd, "write");
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, data, count);
}

int tcdrain(int fd) {
  note(fd, "tcdrain");
  static const auto next = real<int (*)(int)>("tcdrain");
  return next(fd);
}

int tcsetattr(int fd, int when, const termios* settings) noexcept {
  note(fd, "tcsetattr");
  static const auto next = real<int (*)(int, int, const termios*)>("tcsetattr");
  return next(fd, when, settings);
}

int tcflush(int fd, int queue) noexcept {
  note(fd, "tcflush");
  static const auto next = real<int (*)(int, int)>("tcflush");
  return next(fd, queue);
}

int close(int fd) {
  note(fd, "close");
  static const auto next = real<int (*)(int)>("close");
  return next(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == TIOCOUTQ) note(fd, "TIOCOUTQ");
  if (request == TIOCNXCL) note(fd, "TIOCNXCL");
  static const auto next = real<int (*)(int, unsigned long, void*)>("ioctl");
  return next(fd, request, argument);
}

}  // extern "C"

namespace catdeck {
namespace {

// The descriptor this process holds on `path`.
int descriptorOf(const std::string& path) {
  DIR* dir = ::opendir("/proc/self/fd");
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target)
      found = std::atoi(entry->d_name);
  }
  ::closedir(dir);
  return found;
}

template <typename Port>
class LineOrder : public ::testing::Test {};
TYPED_TEST_SUITE(LineOrder, test::BothPorts, test::PortTypeNames);

TYPED_TEST(LineOrder, DrainsBeforeReportingASendAndBeforeRestoringTheLine) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  SerialLink link(std::make_unique<TypeParam>());
  ASSERT_EQ(link.open(pty.path(), "4800").indicator, 100);
  watchedFd = descriptorOf(pty.path());
  ASSERT_GE(watchedFd, 0);
  calls.clear();

  EXPECT_EQ(link.send(frame_for(RigCommand::ModeUsb)), Outcome{});
  calls.push_back("-- sent");
  link.close();
  watchedFd = -1;

  EXPECT_EQ(calls, (std::vector<std::string>{"write", "TIOCOUTQ", "tcdrain", "-- sent", "TIOCOUTQ",
                                             "tcdrain", "tcsetattr", "TIOCNXCL", "close"}));
  EXPECT_EQ(pty.read(5).size(), 5u);
}

}  // namespace
}  // namespace catdeck
