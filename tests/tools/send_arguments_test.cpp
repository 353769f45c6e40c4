#include "tools/send/arguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace catdeck::send {
namespace {

using Args = std::vector<std::string>;

// What a command line means, in the words of Qt's QCommandLineParser, which catdeck-send
// used before and whose behaviour scripts rely on.
struct Case {
  Args args;
  std::string port;
  std::string baud;
  Args commands;
  std::string flags;  // "h" help, "v" version, "l" list
  std::string error;
};

std::string flagsOf(const SendArguments& a) {
  return std::string(a.help ? "h" : "") + (a.version ? "v" : "") + (a.list ? "l" : "");
}

TEST(SendArguments, ReadsTheLineAsQtsParserDid) {
  const Case cases[] = {
      // Values: separate, after '=', glued to a short option, the last one winning.
      {{"--port", "ttyUSB0", "--baud", "9600", "lock"}, "ttyUSB0", "9600", {"lock"}, "", ""},
      {{"--port=/dev/x=y", "-b=38400", "lock"}, "/dev/x=y", "38400", {"lock"}, "", ""},
      {{"-p/dev/ttyS0", "-b1200", "vfo"}, "/dev/ttyS0", "1200", {"vfo"}, "", ""},
      {{"-p", "a", "--port", "b", "lock"}, "b", "4800", {"lock"}, "", ""},
      {{"--port=", "lock"}, "", "4800", {"lock"}, "", ""},
      // Options anywhere; "--" ends them; "-" alone is a word.
      {{"freq", "7074", "-p", "x", "mode", "dig"},
       "x",
       "4800",
       {"freq", "7074", "mode", "dig"},
       "",
       ""},
      {{"-p", "x", "--", "--port", "-l"}, "x", "4800", {"--port", "-l"}, "", ""},
      {{"-", "lock"}, "", "4800", {"-", "lock"}, "", ""},
      // A negative value is a word, not options: Qt's parser took "-500" for -5 -0 -0.
      {{"-p", "x", "clar-offset", "-500", "-l"}, "x", "4800", {"clar-offset", "-500"}, "l", ""},
      // Short options run together: a value option takes the rest of the word or the next one.
      {{"-lp", "ttyS1", "lock"}, "ttyS1", "4800", {"lock"}, "l", ""},
      {{"-pl", "/dev/x"}, "l", "4800", {"/dev/x"}, "", ""},
      {{"-vh"}, "", "4800", {}, "hv", ""},
      {{"--help-all"}, "", "4800", {}, "h", ""},
      {{"--version", "--list"}, "", "4800", {}, "vl", ""},
      // Errors, worded as Qt words them.
      {{"--frobnicate", "lock"}, "", "4800", {"lock"}, "", "Unknown option 'frobnicate'."},
      {{"--frobnicate", "--zap"}, "", "4800", {}, "", "Unknown options: frobnicate, zap."},
      {{"-xyz"}, "", "4800", {}, "", "Unknown options: x, y, z."},
      {{"-h", "-\xc3\xa9"}, "", "4800", {}, "h", "Unknown option '\xc3\xa9'."},
      {{"---port", "x"}, "", "4800", {"x"}, "", "Unknown option '-port'."},
      {{"--Port", "x"}, "", "4800", {"x"}, "", "Unknown option 'Port'."},
      {{"--port"}, "", "4800", {}, "", "Missing value after '--port'."},
      {{"-l", "-p"}, "", "4800", {}, "l", "Missing value after '-p'."},
      {{"-lp"}, "", "4800", {}, "l", "Missing value after '-lp'."},
      {{"--list=1"}, "", "4800", {}, "l", "Unexpected value after '--list'."},
      {{"-l=1"}, "", "4800", {}, "l", "Unexpected value after '-l'."},
      {{"--zap", "--help=1"}, "", "4800", {}, "h", "Unexpected value after '--help'."},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const SendArguments parsed = parse_send_arguments(c.args);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(flagsOf(parsed), c.flags);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.baud, c.baud);
    EXPECT_EQ(parsed.commands, c.commands);
  }
}

TEST(SendArguments, APortPathIsKeptByteForByte) {
  const std::string odd = "/tmp/radio-\xff\xfe-\xc3";
  EXPECT_EQ(parse_send_arguments({"--port", odd, "lock"}).port, odd);
  EXPECT_EQ(parse_send_arguments({"-p" + odd, "lock"}).port, odd);
}

TEST(SendArguments, HelpNamesTheProgramAsStarted) {
  const std::string help = send_help_text("/usr/bin/catdeck-send");
  EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: /usr/bin/catdeck-send [options] COMMAND...");
  EXPECT_NE(help.find("  -p, --port <port>  Serial port, e.g. ttyUSB0 or /dev/ttyUSB0.\n"),
            std::string::npos);
  // Every command word of the panel's table is listed, with its arguments.
  std::string flat = help;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  for (const char* words : {"freq VALUE [khz|hz]", "mode lsb|usb|cw|fm|dig,", "lock,", "unlock,",
                            "vfo,", "split on|off,", "clar on|off,", "shift minus|plus|simplex,",
                            "tone-mode off|enc|encdec|dec|dcs|dcs-enc|dcs-dec,", "clar-offset HZ,",
                            "offset HZ,", "tone HZ,", "dcs CODE ("})
    EXPECT_NE(flat.find(words), std::string::npos) << words;
  // The values the settings take, every tone and code among them.
  EXPECT_NE(flat.find("clar-offset HZ  Clarifier offset, -9990 to 9990 Hz."), std::string::npos);
  EXPECT_NE(flat.find("offset HZ       Repeater offset, 0 to 99990000 Hz."), std::string::npos);
  for (const std::uint16_t tenths : kCtcssTones) {
    const std::string tone = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    EXPECT_NE(flat.find(" " + tone + " "), std::string::npos) << tone;
  }
  for (const std::uint16_t code : kDcsCodes) {
    char text[8];
    std::snprintf(text, sizeof text, " %03u ", code);
    EXPECT_NE(flat.find(text), std::string::npos) << text;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 90u) << line;
}

}  // namespace
}  // namespace catdeck::send
