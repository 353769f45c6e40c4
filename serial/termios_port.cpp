#include "serial/termios_port.hpp"

#include "serial/line_io.hpp"
#include "serial/port_list.hpp"
#include "serial/termios_rates.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace catdeck {
namespace {

// The CAT line as Qt SerialPort sets it for a port opened for reading and writing: 8N2, no flow
// control.
void applyLine(termios& t) {
  set_cat_line(t);
  t.c_cc[VTIME] = 0;  // reads return what is there
  t.c_cc[VMIN] = 0;
}

// A custom divisor left by an earlier program would override a standard rate.
void clearCustomDivisor(int fd) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_SPD_CUST)) {
    serial.flags &= ~ASYNC_SPD_CUST;
    serial.custom_divisor = 0;
    ::ioctl(fd, TIOCSSERIAL, &serial);
  }
}

}  // namespace

TermiosPort::~TermiosPort() { close(); }

std::vector<std::string> TermiosPort::portNames() const { return list_serial_ports(); }

OpenResult TermiosPort::open(const PortSettings& settings) {
  if (isOpen()) return {OpenResult::Status::Failed, "the port is already open"};
  auto target = resolve_port(settings.name);
  if (auto* refused = std::get_if<OpenResult>(&target)) return *refused;
  const PortTarget& port = std::get<PortTarget>(target);

  switch (lock_.tryLock(port.lockFile)) {
    case PortLock::Result::Locked:
      break;
    case PortLock::Result::Held:
      return {OpenResult::Status::AccessDenied, "the port's lock file is held"};
    case PortLock::Result::Abandoned:
      return {OpenResult::Status::StaleLock, port.lockFile};
  }
  fd_ = ::open(port.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const OpenResult refused = open_error(errno);
    lock_.unlock();
    return refused;
  }
  writeTimeoutMs_ = settings.writeTimeoutMs;
  stopSignalEndsWrite_ = settings.stopSignalEndsWrite;
  const OpenResult result = setUp(settings);
  if (!result.ok()) {
    ::close(fd_);
    fd_ = -1;
    lock_.unlock();
  }
  return result;
}

OpenResult TermiosPort::setUp(const PortSettings& settings) {
  ::ioctl(fd_, TIOCEXCL);  // as Qt: a refusal here is no reason to fail
  if (::tcgetattr(fd_, &saved_) != 0) return open_error(errno);
  termios line = saved_;
  applyLine(line);
  const speed_t standard = termios_speed(settings.baudRate);
  if (standard != B0) {
    clearCustomDivisor(fd_);
    ::cfsetispeed(&line, standard);
    ::cfsetospeed(&line, standard);
  }
  if (::tcsetattr(fd_, TCSANOW, &line) != 0) return open_error(errno);
  if (standard == B0 && !set_custom_rate(fd_, settings.baudRate)) return open_error(errno);

  // Linux raised DTR and RTS while opening; lower them at once. A pseudo-terminal has no modem
  // lines and refuses this; that is no reason to fail.
  const int lower = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lower);
  return {};
}

WriteResult TermiosPort::write(const std::uint8_t* data, std::size_t count) {
  if (!isOpen()) return {WriteResult::Status::Failed, "the port is not open"};
  return write_frame(fd_, data, count, writeTimeoutMs_, stopSignalEndsWrite_);
}

ReadResult TermiosPort::read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (!isOpen()) return {ReadResult::Status::Failed, "the port is not open"};
  return read_answer(fd_, data, count, timeoutMs);
}

void TermiosPort::discardInput() {
  if (isOpen()) ::tcflush(fd_, TCIFLUSH);
}

void TermiosPort::close() {
  if (!isOpen()) return;
  // The earlier settings go back only once the last frame has left at the rate it was sent at.
  drain_output(fd_, writeTimeoutMs_);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  lock_.unlock();
}

}  // namespace catdeck
