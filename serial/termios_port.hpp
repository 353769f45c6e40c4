#pragma once

#include "serial/port.hpp"
#include "serial/port_lock.hpp"

#include <termios.h>

namespace catdeck {

// The serial port on termios, without Qt, doing what QtSerialPort does: Qt's lock file (so the
// two exclude each other), exclusive use (TIOCEXCL), raw 8N2 at any rate without flow control,
// DTR and RTS lowered right after the open, writes that return once the frame has left, reads
// with a time limit, and
// the earlier line settings restored on close, after the drain.
class TermiosPort final : public SerialPort {
 public:
  TermiosPort() = default;
  ~TermiosPort() override;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  std::vector<std::string> portNames() const override;
  OpenResult open(const PortSettings& settings) override;
  bool isOpen() const override { return fd_ >= 0; }
  // The open descriptor (non-blocking), -1 when closed: for a holder that watches it in an
  // event loop and reads what arrives as it comes.
  int descriptor() const { return fd_; }
  WriteResult write(const std::uint8_t* data, std::size_t count) override;
  ReadResult read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void discardInput() override;
  void close() override;

 private:
  OpenResult setUp(const PortSettings& settings);

  int fd_ = -1;
  PortLock lock_;
  termios saved_{};
  int writeTimeoutMs_ = PortSettings{}.writeTimeoutMs;
  bool stopSignalEndsWrite_ = PortSettings{}.stopSignalEndsWrite;
};

// Sets a rate that has no Bxxx constant (termios2, BOTHER); false when the driver refuses it.
bool set_custom_rate(int fd, std::int32_t rate);

}  // namespace catdeck
