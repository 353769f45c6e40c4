#pragma once

#include <string>
#include <string_view>

namespace catdeck {

// The device lock file, in the form Qt SerialPort (Qt 6.4) takes it, so that catdeck's own port
// and Qt's, in the window or in any other Qt program, exclude each other:
// - named "LCK.." + the device path without a leading "/dev/", each '/' as '_'
//   ("/dev/ttyUSB0" -> LCK..ttyUSB0, "/dev/pts/3" -> LCK..pts_3);
// - in the first of /var/lock, /etc/locks, /var/spool/locks, /var/spool/uucp, /tmp, /var/tmp,
//   /var/lock/lockdev, /run/lock and $TMPDIR (else /tmp) that is readable and either holds that
//   file already or is writable;
// - created exclusively (mode 0666 less the umask) and held under flock for as long as the port
//   is open, so that nobody removes it meanwhile;
// - holding five lines: process id, program name, host name, machine id, boot id;
// - stale, and removed by the next opener (under flock, with a ".rmlock" lock of its own
//   around the removal), when the same machine's process that wrote it is gone, its id now
//   belongs to another program, the machine has booted since, or the file is older than 30 s
//   (a living holder keeps its flock, which stops the removal).
// One difference: Qt also syncs the new file to disk, which changes nothing for the others.
// The file's name comes from the device path with symbolic links resolved (see line_io.hpp).

struct LockFileName {
  std::string path;   // empty when no name can be made
  std::string error;  // why not
};

// The lock file for the device at `devicePath` (absolute, as opened).
LockFileName lock_file_for(std::string_view devicePath);

class PortLock {
 public:
  enum class Result {
    Locked,
    Held,       // another holder has it, or the file cannot be created (as Qt, no difference)
    Abandoned,  // left by a process that is gone, and this user may not remove it
  };

  PortLock() = default;
  ~PortLock() { unlock(); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  Result tryLock(const std::string& path);
  void unlock();

 private:
  int fd_ = -1;
  std::string path_;
};

// True when the lock file at `path` names a process of this machine that no longer runs (or
// ran before the last boot). What a refused open reports then: the file must be cleared by hand.
bool lock_holder_gone(const std::string& path);

}  // namespace catdeck
