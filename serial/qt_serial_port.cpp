#include "serial/qt_serial_port.hpp"

#include "serial/line_io.hpp"
#include "serial/port_list.hpp"
#include "serial/port_lock.hpp"

#include <QSerialPort>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace catdeck {
QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {}

QtSerialPort::~QtSerialPort() { close(); }

std::vector<std::string> QtSerialPort::portNames() const { return list_serial_ports(); }

OpenResult QtSerialPort::open(const PortSettings& settings) {
  // Qt gets the resolved device path, so that it names the same lock file as TermiosPort; a
  // name that leads nowhere, or to a lock file name too long to make, is refused before Qt
  // would call it a busy port.
  auto target = resolve_port(settings.name);
  if (auto* refused = std::get_if<OpenResult>(&target)) return *refused;
  const PortTarget& port = std::get<PortTarget>(target);
  const QString device = QString::fromStdString(port.device);
  if (device.toStdString() != port.device)
    return {OpenResult::Status::Failed, "Qt cannot open a device path that is not UTF-8"};

  port_->setPortName(device);
  port_->setBaudRate(settings.baudRate);
  port_->setDataBits(QSerialPort::Data8);
  port_->setParity(QSerialPort::NoParity);
  port_->setStopBits(QSerialPort::TwoStop);
  port_->setFlowControl(QSerialPort::NoFlowControl);
  writeTimeoutMs_ = settings.writeTimeoutMs;
  stopSignalEndsWrite_ = settings.stopSignalEndsWrite;

  if (!port_->open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port_->error();
    OpenResult result;
    result.reason = port_->errorString().toStdString();
    if (error == QSerialPort::PermissionError && lock_holder_gone(port.lockFile))
      result = {OpenResult::Status::StaleLock, port.lockFile};
    else if (error == QSerialPort::PermissionError)
      // Qt says the same of a busy port and of one this user may not open.
      result.status = ::access(port.device.c_str(), R_OK | W_OK) != 0 && errno == EACCES
                          ? OpenResult::Status::PermissionDenied
                          : OpenResult::Status::AccessDenied;
    else if (error == QSerialPort::DeviceNotFoundError)
      result.status = OpenResult::Status::NotFound;
    else
      result.status = OpenResult::Status::Failed;
    port_->clearError();
    return result;
  }

  // Modem lines: a pseudo-terminal has none and refuses both calls; that is no reason to fail.
  port_->setDataTerminalReady(false);
  port_->setRequestToSend(false);
  port_->clearError();
  return {};
}

bool QtSerialPort::isOpen() const { return port_->isOpen(); }

WriteResult QtSerialPort::write(const std::uint8_t* data, std::size_t count) {
  if (!isOpen()) return {WriteResult::Status::Failed, "the port is not open"};
  // Straight to the descriptor, as TermiosPort does: Qt's own discard, clear(Output), flushes
  // the whole queue, which on a pseudo-terminal includes frames already reported as sent.
  return write_frame(static_cast<int>(port_->handle()), data, count, writeTimeoutMs_,
                     stopSignalEndsWrite_);
}

ReadResult QtSerialPort::read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (!isOpen()) return {ReadResult::Status::Failed, "the port is not open"};
  // While the event loop runs, Qt moves what arrives into the port's buffer; what has not come
  // yet is waited for here, with Qt's own wait, so that both ways the bytes keep their order.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ReadResult result;
  while (true) {
    const qint64 n = port_->read(reinterpret_cast<char*>(data + result.count),
                                 static_cast<qint64>(count - result.count));
    if (n > 0) result.count += static_cast<std::size_t>(n);
    if (result.count == count) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (port_->waitForReadyRead(static_cast<int>(std::max<long long>(left.count(), 0)))) continue;
    if (port_->error() != QSerialPort::TimeoutError && port_->error() != QSerialPort::NoError)
      result = {ReadResult::Status::Failed, port_->errorString().toStdString(), result.count};
    else
      result.status = ReadResult::Status::TimedOut;
    port_->clearError();
    break;
  }
  return result;
}

void QtSerialPort::discardInput() {
  if (isOpen()) port_->clear(QSerialPort::Input);
}

void QtSerialPort::close() {
  if (port_->isOpen()) {
    // Qt restores the earlier line settings on close; only after the last frame has left.
    drain_output(static_cast<int>(port_->handle()), writeTimeoutMs_);
    port_->close();
  }
  port_->clearError();
}

}  // namespace catdeck
