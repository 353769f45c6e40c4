#pragma once

#include <string>

namespace catdeck::test {

// Captures what is written to standard output (file descriptor 1, so printf and std::cout
// alike) from construction until take(), through a temporary file put in its place.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores standard output and returns what was written meanwhile; later calls return "".
  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace catdeck::test
