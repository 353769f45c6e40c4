#pragma once

#include "tools/sim/pacing.hpp"
#include "tools/sim/virtual_radio.hpp"

#include <string>

class QCoreApplication;

namespace catdeck::sim {

// What the command line asks of the virtual radio.
struct Options {
  RadioOptions radio;
  long baud = kDefaultBaudRate;
  bool json = false;
  bool realTime = false;
  Micros processing = kProcessingTime;
  std::string link;
};

// The options of `app`'s command line; --help and --version print and end the program, and a
// bad option or value ends it with status 2 after saying why.
Options parse_options(const QCoreApplication& app);

}  // namespace catdeck::sim
