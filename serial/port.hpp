#pragma once

#include "protocol/cat_vocabulary.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace catdeck {

// What an open is given. The rest of the CAT line is fixed and set by every port: 8 data bits,
// no parity, two stop bits, no flow control, DTR and RTS low.
struct PortSettings {
  std::string name;  // as the operator typed or picked it: "ttyUSB0", "/dev/ttyUSB0", "/dev/pts/3"
  std::int32_t baudRate = kDefaultBaudRate;  // as the radio's menu sets it
  int writeTimeoutMs = 500;
  // A stop signal ends a write waiting on a stalled line at once. A program that has a frame to
  // send after the signal (the hub unkeying the transmitter on its way out) turns this off.
  bool stopSignalEndsWrite = true;
};

struct OpenResult {
  enum class Status {
    Opened,
    AccessDenied,      // another holder has the device (it is busy, or its lock file is held)
    PermissionDenied,  // this user may not open the device
    NotFound,          // no such device
    StaleLock,         // a lock file left by a process that is gone, which this user may not
                       // remove; `reason` is its path
    Failed,            // anything else; `reason` says what
  } status = Status::Opened;
  std::string reason;

  bool ok() const { return status == Status::Opened; }
};

struct WriteResult {
  enum class Status {
    Written,
    TimedOut,
    Interrupted,  // a stop signal came while the frame waited to leave
    Failed,
  } status = Status::Written;
  std::string reason;

  bool ok() const { return status == Status::Written; }
};

struct ReadResult {
  enum class Status { Read, TimedOut, Failed } status = Status::Read;
  std::string reason;
  std::size_t count = 0;  // bytes placed in the buffer, also when not all came

  bool ok() const { return status == Status::Read; }
};

// The one serial port the link writes to and reads the radio's answers from.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Names of the ports present, in the order the system reports them.
  virtual std::vector<std::string> portNames() const = 0;
  virtual OpenResult open(const PortSettings& settings) = 0;
  virtual bool isOpen() const = 0;
  // Writes all `count` bytes and returns once they have left the port, waiting at most the
  // write timeout of the last open. On failure or timeout the bytes of this frame not yet on
  // the line are discarded, so they never reach the radio later; nothing written before is.
  virtual WriteResult write(const std::uint8_t* data, std::size_t count) = 0;
  // Reads up to `count` bytes the radio sent: returns once all `count` have come, or when
  // `timeoutMs` has passed (TimedOut, with what did come); 0 takes only what is already there.
  virtual ReadResult read(std::uint8_t* data, std::size_t count, int timeoutMs) = 0;
  // Throws away what the radio sent and nobody read.
  virtual void discardInput() = 0;
  // Waits (at most the write timeout) until what was written has left, restores the line
  // settings the port had before the open, and releases it; no effect on a closed port.
  virtual void close() = 0;
};

}  // namespace catdeck
