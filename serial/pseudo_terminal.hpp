#pragma once

// A pseudo-terminal standing in for a radio's serial port: the virtual radio's end of the line
// (catdeck-sim) and the hub's virtual CAT ports (catdeck-hub). One place for how it is made, how
// it is linked at the operator's path, and how the programs opening and closing it are seen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace catdeck {

class PseudoTerminal {
 public:
  // Opens one whose slave is raw at the CAT line (8 data bits, no parity, 2 stop bits) at
  // `baud`, as a radio's port, until a program sets its own line; the master is non-blocking.
  // Null on failure, and `error` says why.
  static std::unique_ptr<PseudoTerminal> open(std::int32_t baud, std::string& error);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  // The slave, held here so that the master never sees a hang-up between programs: who holds
  // the port is what the watch tells. Answers nobody read wait in its input until flushed.
  int slave() const { return slave_; }
  const std::string& device() const { return device_; }  // /dev/pts/N

  // While held, a program writing to the device waits, as a writer waits on a full serial line;
  // what it wrote before stays to be read.
  void holdWriters(bool hold);

  // Readable when a program opens or closes the device (inotify; the opens and closes before
  // open() returned are not seen); -1 when it cannot be watched.
  int watch() const { return watch_; }
  enum class Holder { Opened, Closed };
  // What the programs did since the last call, in order.
  std::vector<Holder> takeOpensAndCloses();

 private:
  PseudoTerminal() = default;

  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  bool holding_ = false;
  std::string device_;
};

// The path a pseudo-terminal is linked at: a symbolic link to it, claimed for this process while
// it runs. The claim is an abstract socket named after the path, which the kernel releases when
// the process ends however it ends, so a link left behind by a killed program is known for
// stale; catdeck-sim and catdeck-hub claim alike, so neither takes the other's path.
class Link {
 public:
  // Claims `path` and points it at `target`. Refuses a path that a running catdeck-sim or
  // catdeck-hub serves, that is not a symbolic link, or that links to something other than a
  // pseudo-terminal that is gone (one that is there is another program's); then null, and
  // `error` says why.
  static std::unique_ptr<Link> make(const std::string& path, const std::string& target,
                                    std::string& error);
  // Points the path at another of this process's pseudo-terminals, in one step.
  bool retarget(const std::string& target, std::string& error);
  // Removes the link if it still points at this process's pseudo-terminal.
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

 private:
  Link(std::string path, std::string target, int claim)
      : path_(std::move(path)), target_(std::move(target)), claim_(claim) {}

  std::string path_;
  std::string target_;
  int claim_;
};

}  // namespace catdeck
