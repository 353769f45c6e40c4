#include "serial/line_io.hpp"

#include "serial/port_lock.hpp"
#include "serial/stop_signals.hpp"

#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace catdeck {
namespace {

using Clock = std::chrono::steady_clock;

std::string systemLocation(std::string_view name) {
  const bool isPath = name.starts_with('/') || name.starts_with("./") || name.starts_with("../");
  return isPath ? std::string(name) : "/dev/" + std::string(name);
}

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

int queuedBytes(int fd) {
  int queued = 0;
  // A driver that keeps no count (a pseudo-terminal) has nothing queued for us to wait for.
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
  return std::max(queued, 0);
}

// Waits until the driver's queue is empty, then for the last byte to leave. Returns the bytes
// still queued at the deadline, or when a stop signal came if `stoppable` (0 when the line
// drained).
int waitUntilSent(int fd, Clock::time_point deadline, bool stoppable) {
  for (int queued; (queued = queuedBytes(fd)) > 0;) {
    if (Clock::now() >= deadline || (stoppable && caught_stop_signal())) return queued;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(1), deadline - Clock::now()));
  }
  ::tcdrain(fd);  // the queue is empty: only the transmitter's last byte is left to wait for
  return 0;
}

}  // namespace

std::variant<PortTarget, OpenResult> resolve_port(std::string_view name) {
  const std::string location = systemLocation(name);
  char resolved[PATH_MAX];
  if (!::realpath(location.c_str(), resolved)) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
      return OpenResult{OpenResult::Status::NotFound, std::strerror(error)};
    return open_error(error);
  }
  LockFileName lock = lock_file_for(resolved);
  if (lock.path.empty()) return OpenResult{OpenResult::Status::Failed, lock.error};
  return PortTarget{resolved, std::move(lock.path)};
}

void set_cat_line(termios& t) {
  ::cfmakeraw(&t);
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CRTSCTS)) | CS8 | CSTOPB | CLOCAL | CREAD;
  t.c_iflag = (t.c_iflag & ~(PARMRK | INPCK | IXON | IXOFF | IXANY)) | IGNPAR;
}

OpenResult open_error(int errnum) {
  OpenResult result{OpenResult::Status::Failed, std::strerror(errnum)};
  if (errnum == ENOENT || errnum == ENODEV)
    result.status = OpenResult::Status::NotFound;
  else if (errnum == EACCES || errnum == EPERM)
    result.status = OpenResult::Status::PermissionDenied;
  else if (errnum == EBUSY)
    result.status = OpenResult::Status::AccessDenied;
  return result;
}

WriteResult write_frame(int fd, const std::uint8_t* data, std::size_t count, int timeoutMs,
                        bool stoppable) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t accepted = 0;
  WriteResult result;
  while (accepted < count && result.ok()) {
    if (stoppable && caught_stop_signal()) {
      result.status = WriteResult::Status::Interrupted;
      break;
    }
    const ssize_t n = ::write(fd, data + accepted, count - accepted);
    if (n > 0) {
      accepted += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      result = {WriteResult::Status::Failed, std::strerror(errno)};
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (Clock::now() >= deadline) {
      result.status = WriteResult::Status::TimedOut;
    } else {
      // A stop signal wakes the wait: its descriptor turns readable.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_signal_descriptor(), POLLIN, 0}};
      ::poll(fds, stoppable ? 2 : 1, std::max(millisecondsLeft(deadline), 1));
    }
  }
  int queued = 0;
  if (result.ok()) {
    queued = waitUntilSent(fd, deadline, stoppable);
    if (queued > 0)
      result.status = stoppable && caught_stop_signal() ? WriteResult::Status::Interrupted
                                                        : WriteResult::Status::TimedOut;
  } else {
    queued = queuedBytes(fd);
  }
  if (result.status == WriteResult::Status::TimedOut)
    result.reason = "timed out after " + std::to_string(timeoutMs) + " ms";
  if (result.status == WriteResult::Status::Interrupted) result.reason = "interrupted by a signal";
  if (!result.ok() && queued > 0) {
    // Only this frame can be queued: every earlier write waited until its bytes had left.
    ::tcflush(fd, TCOFLUSH);
  }
  return result;
}

ReadResult read_answer(int fd, std::uint8_t* data, std::size_t count, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ReadResult result;
  while (result.count < count) {
    const ssize_t n = ::read(fd, data + result.count, count - result.count);
    if (n > 0) {
      result.count += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN)
      return {ReadResult::Status::Failed, std::strerror(errno), result.count};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.status = ReadResult::Status::TimedOut;
      break;
    }
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left));
  }
  return result;
}

bool drain_output(int fd, int timeoutMs) {
  const int queued = waitUntilSent(fd, Clock::now() + std::chrono::milliseconds(timeoutMs), false);
  if (queued > 0) ::tcflush(fd, TCOFLUSH);
  return queued == 0;
}

}  // namespace catdeck
