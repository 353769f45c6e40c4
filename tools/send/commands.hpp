#pragma once

#include "protocol/cat_frame.hpp"

#include <string>
#include <vector>

namespace catdeck::send {

// The commands of one call, as frames in the order given; or, on the first word that does not
// fit, why. Words: freq VALUE [khz|hz], mode lsb|usb|cw|fm|dig, lock, unlock, vfo,
// split on|off, clar on|off, shift minus|plus|simplex,
// tone-mode off|enc|encdec|dec|dcs|dcs-enc|dcs-dec, clar-offset HZ, offset HZ, tone HZ,
// dcs CODE. Names and units are case-insensitive.
struct ParsedCommands {
  std::vector<CatFrame> frames;
  std::string error;  // empty when every word was understood
};

ParsedCommands parse_commands(const std::vector<std::string>& words);

// The words above as --help lists them: "freq VALUE [khz|hz], mode lsb|usb|cw|fm|dig, ...".
std::string command_words();

// The commands that take a value, as --help tells them: "tone HZ", and what it sets and the
// values it takes ("CTCSS tone, one of: 67.0 69.3 ...").
struct ValueHelp {
  std::string command;
  std::string text;
};
std::vector<ValueHelp> value_help();

}  // namespace catdeck::send
