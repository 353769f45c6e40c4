#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catdeck::test {

// A pseudo-terminal pair standing in for a radio's CAT cable. The program under test opens the
// slave by its path; the test reads what arrives at the master and its line settings. Only the
// master is held (the slave is closed as soon as the pair is made), so when the program closes
// the slave the master sees the hang-up. The master is closed on destruction.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // Reads until `count` bytes arrived or `timeoutMs` passed; returns what arrived.
  std::vector<std::uint8_t> read(std::size_t count, int timeoutMs = 2000);
  // Reads whatever arrives until the line has been quiet for `quietMs`.
  std::vector<std::uint8_t> drain(int quietMs = 100);
  // The line settings of the slave, as the program left them; none when they cannot be read.
  std::optional<termios> lineSettings() const;
  // True once nobody holds the slave any more (the master reports a hang-up).
  bool waitForHangup(int timeoutMs = 2000) const;
  // Fills the line with zero bytes from a second writer until the kernel takes no more, as a
  // radio that stopped reading would leave it. Returns how many bytes went in.
  std::size_t fillLine();
  // Closes the master, so the slave's line is hung up.
  void closeMaster();

 private:
  int master_ = -1;
  std::string path_;
  std::string error_;
};

// Reads from `fd` until `count` bytes arrived or nothing came for `timeoutMs`; returns what
// arrived. For a CAT program's end of a line (a descriptor that blocks).
std::vector<std::uint8_t> read_bytes(int fd, std::size_t count, int timeoutMs);

}  // namespace catdeck::test
