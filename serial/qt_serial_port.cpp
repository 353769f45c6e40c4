#include "serial/qt_serial_port.hpp"

#include "serial/port_list.hpp"

#include <QElapsedTimer>
#include <QSerialPort>

namespace catdeck {
namespace {

QSerialPort::Parity toQt(PortSettings::Parity parity) {
  switch (parity) {
    case PortSettings::Parity::Even:
      return QSerialPort::EvenParity;
    case PortSettings::Parity::Odd:
      return QSerialPort::OddParity;
    case PortSettings::Parity::None:
      break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::FlowControl toQt(PortSettings::FlowControl flow) {
  switch (flow) {
    case PortSettings::FlowControl::Hardware:
      return QSerialPort::HardwareControl;
    case PortSettings::FlowControl::Software:
      return QSerialPort::SoftwareControl;
    case PortSettings::FlowControl::None:
      break;
  }
  return QSerialPort::NoFlowControl;
}

QSerialPort::DataBits dataBits(int bits) {
  switch (bits) {
    case 5:
      return QSerialPort::Data5;
    case 6:
      return QSerialPort::Data6;
    case 7:
      return QSerialPort::Data7;
    default:
      return QSerialPort::Data8;
  }
}

}  // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {}

QtSerialPort::~QtSerialPort() { close(); }

std::vector<std::string> QtSerialPort::portNames() const { return list_serial_ports(); }

OpenResult QtSerialPort::open(const PortSettings& settings) {
  port_->setPortName(QString::fromStdString(settings.name));
  port_->setBaudRate(settings.baudRate);
  port_->setDataBits(dataBits(settings.dataBits));
  port_->setParity(toQt(settings.parity));
  port_->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
  port_->setFlowControl(toQt(settings.flowControl));
  writeTimeoutMs_ = settings.writeTimeoutMs;

  // The link only writes: nothing is buffered from the radio.
  if (!port_->open(QIODevice::WriteOnly)) {
    const QSerialPort::SerialPortError error = port_->error();
    OpenResult result;
    result.reason = port_->errorString().toStdString();
    if (error == QSerialPort::PermissionError)
      result.status = OpenResult::Status::AccessDenied;
    else if (error == QSerialPort::DeviceNotFoundError)
      result.status = OpenResult::Status::NotFound;
    else
      result.status = OpenResult::Status::Failed;
    port_->clearError();
    return result;
  }

  // Modem lines: a pseudo-terminal has none and refuses both calls; that is no reason to fail.
  port_->setDataTerminalReady(settings.assertDtr);
  port_->setRequestToSend(settings.assertRts);
  port_->clearError();
  return {};
}

bool QtSerialPort::isOpen() const { return port_->isOpen(); }

WriteResult QtSerialPort::write(const std::uint8_t* data, std::size_t count) {
  WriteResult result;
  const qint64 queued =
      port_->write(reinterpret_cast<const char*>(data), static_cast<qint64>(count));
  if (queued != static_cast<qint64>(count)) {
    result.status = WriteResult::Status::Failed;
    result.reason = port_->errorString().toStdString();
  } else {
    QElapsedTimer timer;
    timer.start();
    while (port_->bytesToWrite() > 0) {
      const qint64 left = writeTimeoutMs_ - timer.elapsed();
      if (left <= 0 || !port_->waitForBytesWritten(static_cast<int>(left))) {
        if (port_->error() == QSerialPort::TimeoutError || timer.elapsed() >= writeTimeoutMs_) {
          result.status = WriteResult::Status::TimedOut;
          result.reason = "timed out after " + std::to_string(writeTimeoutMs_) + " ms";
        } else {
          result.status = WriteResult::Status::Failed;
          result.reason = port_->errorString().toStdString();
        }
        break;
      }
    }
  }
  if (!result.ok()) {
    // Drop what is still queued, here and in the driver: a frame reported as failed must not
    // reach the radio once the line clears.
    port_->clear(QSerialPort::Output);
    port_->clearError();
  }
  return result;
}

void QtSerialPort::close() {
  if (port_->isOpen()) port_->close();
  port_->clearError();
}

}  // namespace catdeck
