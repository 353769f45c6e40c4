#pragma once

#include "protocol/cat_frame.hpp"

#include <string>
#include <vector>

namespace catdeck::send {

// The commands of one call, as frames in the order given; or, on the first word that does not
// fit, why. Words: freq VALUE [khz|hz], mode lsb|usb|cw|fm|dig, lock, unlock, vfo,
// split on|off. Names and units are case-insensitive.
struct ParsedCommands {
  std::vector<CatFrame> frames;
  std::string error;  // empty when every word was understood
};

ParsedCommands parse_commands(const std::vector<std::string>& words);

// The words above as --help lists them: "freq VALUE [khz|hz], mode lsb|usb|cw|fm|dig, ...".
std::string command_words();

}  // namespace catdeck::send
