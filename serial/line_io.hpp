#pragma once

#include "serial/port.hpp"

#include <termios.h>

#include <string>
#include <string_view>
#include <variant>

// What both ports do on the open descriptor and before it: the same naming, the same errors,
// the same write, drain and discard.
namespace catdeck {

// The device a port name leads to, and the lock file that guards it.
struct PortTarget {
  std::string device;    // absolute, symbolic links resolved
  std::string lockFile;  // see serial/port_lock.hpp
};

// "ttyUSB0" means /dev/ttyUSB0; a name that starts with '/', "./" or "../" is a path, used as
// given, byte for byte. Symbolic links are resolved, so that all names of one device
// (/dev/serial/by-id/..., a link a virtual radio made) lead to the same lock file and exclude
// each other. A name that leads nowhere is NotFound; a lock file name that cannot be made is
// Failed with the reason.
std::variant<PortTarget, OpenResult> resolve_port(std::string_view name);

// The CAT line, as Qt SerialPort sets it, on `t`: raw, 8 data bits, no parity, 2 stop bits, no
// flow control, the receiver on, modem lines ignored. The rate, and how reads wait, are the
// caller's.
void set_cat_line(termios& t);

// A failed open or set-up call, sorted as Qt SerialPort sorts it, but for telling a port this
// user may not open from a busy one: no device, not permitted, busy, or anything else with the
// system's words for it.
OpenResult open_error(int errnum);

// Writes the frame to the descriptor (non-blocking) and waits until the driver's output queue
// is empty and the last byte has left (TIOCOUTQ, then tcdrain), all within `timeoutMs`. On
// timeout or failure, whatever of the frame the driver still holds is discarded, and only
// then: a pseudo-terminal reports no queue, so nothing that earlier writes handed over (and
// that was reported as sent) is ever thrown away. If `stoppable`, a stop signal
// (serial/stop_signals.hpp) ends the wait at once, as Interrupted.
WriteResult write_frame(int fd, const std::uint8_t* data, std::size_t count, int timeoutMs,
                        bool stoppable);

// Reads from the descriptor (non-blocking) until `count` bytes came or `timeoutMs` passed.
ReadResult read_answer(int fd, std::uint8_t* data, std::size_t count, int timeoutMs);

// Waits at most `timeoutMs` until everything written has left the port; discards what is still
// queued after that. Returns whether the line drained.
bool drain_output(int fd, int timeoutMs);

}  // namespace catdeck
