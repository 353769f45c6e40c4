#pragma once

#include "serial/port.hpp"

#include <memory>

class QSerialPort;

namespace catdeck {

// The serial port on Qt SerialPort. Qt takes the device's lock file on open, so a second holder
// of the same device is refused, and releases it on close.
class QtSerialPort final : public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;
  QtSerialPort(const QtSerialPort&) = delete;
  QtSerialPort& operator=(const QtSerialPort&) = delete;

  std::vector<std::string> portNames() const override;
  OpenResult open(const PortSettings& settings) override;
  bool isOpen() const override;
  WriteResult write(const std::uint8_t* data, std::size_t count) override;
  ReadResult read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void discardInput() override;
  void close() override;

 private:
  std::unique_ptr<QSerialPort> port_;
  int writeTimeoutMs_ = PortSettings{}.writeTimeoutMs;
  bool stopSignalEndsWrite_ = PortSettings{}.stopSignalEndsWrite;
};

}  // namespace catdeck
