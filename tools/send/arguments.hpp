#pragma once

#include "protocol/cat_vocabulary.hpp"

#include <string>
#include <vector>

namespace catdeck::send {

// catdeck-send's command line, read the way Qt's QCommandLineParser reads it (compacted short
// options "-lp PORT", "-pPORT", "-p=PORT", "--port PORT", "--port=PORT", "--" ending the
// options, the last value of a repeated option winning), with the same error texts; but a word
// that is '-' and a digit is a negative value ("clar-offset -500"), where Qt's parser took each
// digit for an unknown option. Arguments are bytes and stay bytes: a port path that is not UTF-8
// reaches open() unchanged.
struct SendArguments {
  bool help = false;  // -h, --help, --help-all
  bool version = false;
  bool list = false;
  std::string port;
  std::string baud = std::to_string(kDefaultBaudRate);
  std::vector<std::string> commands;
  std::string error;  // empty when the line parsed
};

// `args` without the program's own name.
SendArguments parse_send_arguments(const std::vector<std::string>& args);

// What --help prints; `program` is the name the program was started by.
std::string send_help_text(const std::string& program);

}  // namespace catdeck::send
