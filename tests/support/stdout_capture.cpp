#include "support/stdout_capture.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace catdeck::test {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/catdeck-stdout-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) return;
  ::unlink(name);
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { take(); }

std::string StdoutCapture::take() {
  if (saved_ < 0) return {};
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::string out;
  ::lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(file_);
  file_ = -1;
  return out;
}

}  // namespace catdeck::test
