#include "support/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace catdeck::test {

PtyPair::PtyPair() {
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    master_ = -1;
    return;
  }
  path_ = name;
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() { closeMaster(); }

void PtyPair::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

std::vector<std::uint8_t> PtyPair::read(std::size_t count, int timeoutMs) {
  std::vector<std::uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    if (!(pfd.revents & POLLIN)) {
      // Nobody holds the slave yet or any more; wait a little and look again.
      ::usleep(1000);
      continue;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

std::vector<std::uint8_t> PtyPair::drain(int quietMs) {
  std::vector<std::uint8_t> out;
  for (;;) {
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, quietMs) <= 0 || !(pfd.revents & POLLIN)) return out;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.insert(out.end(), buffer, buffer + n);
  }
}

std::size_t PtyPair::fillLine() {
  const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (writer < 0) return 0;
  const std::uint8_t block[256] = {};
  std::size_t stuffed = 0;
  // The kernel moves buffered bytes along in the background; stuff until it takes no more.
  for (int refusals = 0; refusals < 5;) {
    const ssize_t n = ::write(writer, block, sizeof block);
    if (n > 0) {
      stuffed += static_cast<std::size_t>(n);
      refusals = 0;
    } else {
      ++refusals;
      ::usleep(20000);
    }
  }
  ::close(writer);
  return stuffed;
}

std::optional<termios> PtyPair::lineSettings() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

bool PtyPair::waitForHangup(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master_, 0, 0};
    if (::poll(&pfd, 1, 10) > 0 && (pfd.revents & POLLHUP)) return true;
    ::usleep(5000);
  }
  return false;
}

std::vector<std::uint8_t> read_bytes(int fd, std::size_t count, int timeoutMs) {
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) break;
    std::uint8_t buffer[64];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

}  // namespace catdeck::test
