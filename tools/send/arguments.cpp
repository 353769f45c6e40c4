#include "tools/send/arguments.hpp"

#include "protocol/radio_models.hpp"
#include "tools/send/commands.hpp"

#include <string_view>

namespace catdeck::send {
namespace {

enum class Option { Help, HelpAll, Version, Port, Baud, List, Unknown };

struct OptionName {
  std::string_view name;
  Option option;
};

constexpr OptionName kOptionNames[] = {
    {"h", Option::Help},    {"help", Option::Help},       {"help-all", Option::HelpAll},
    {"v", Option::Version}, {"version", Option::Version}, {"p", Option::Port},
    {"port", Option::Port}, {"b", Option::Baud},          {"baud", Option::Baud},
    {"l", Option::List},    {"list", Option::List},
};

Option optionNamed(std::string_view name) {
  for (const OptionName& known : kOptionNames)
    if (known.name == name) return known.option;
  return Option::Unknown;
}

bool takesValue(Option option) { return option == Option::Port || option == Option::Baud; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the character that starts at `text[at]`: one byte, or a whole UTF-8 sequence,
// so that "-é" is one unknown option as Qt sees it.
std::size_t characterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  for (std::size_t i = 1; i < length; ++i)
    if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
      return 1;
  return length;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  SendArguments run() {
    bool failed = false;
    bool positionalOnly = false;
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      if (positionalOnly || arg.size() < 2 || arg[0] != '-' || isDigit(arg[1])) {
        out_.commands.push_back(arg);
      } else if (arg[1] == '-') {
        if (arg.size() == 2) {
          positionalOnly = true;  // "--": the rest are commands
          continue;
        }
        const Option option = found(arg.substr(2, arg.find('=') - 2));
        failed |= option == Option::Unknown || !takeValue(option, arg);
      } else {
        failed |= !compacted(arg);
      }
    }
    if (!failed) return out_;
    out_.error = errorText_;
    if (out_.error.empty() && unknown_.size() == 1)
      out_.error = "Unknown option '" + unknown_[0] + "'.";
    if (out_.error.empty()) {
      out_.error = "Unknown options: ";
      for (std::size_t k = 0; k < unknown_.size(); ++k) out_.error += (k ? ", " : "") + unknown_[k];
      out_.error += ".";
    }
    return out_;
  }

 private:
  // "-lp PORT": single-letter options run together; one that takes a value takes the rest of
  // the word ("-pPORT", "-p=PORT") or, when the word ends there, the next argument.
  bool compacted(const std::string& arg) {
    bool ok = true;
    Option option = Option::Unknown;
    for (std::size_t pos = 1; pos < arg.size();) {
      const std::size_t length = characterLength(arg, pos);
      option = found(arg.substr(pos, length));
      pos += length;
      if (option == Option::Unknown) {
        ok = false;
        continue;
      }
      if (takesValue(option)) {
        if (pos < arg.size()) {
          if (arg[pos] == '=') ++pos;
          setValue(option, arg.substr(pos));
          return ok;
        }
        break;
      }
      if (pos < arg.size() && arg[pos] == '=') break;
    }
    return takeValue(option, arg) && ok;
  }

  // The option `name` stands for, noting the flags it sets; an unknown name is noted for the
  // error text.
  Option found(const std::string& name) {
    const Option option = optionNamed(name);
    if (option == Option::Unknown) unknown_.push_back(name);
    out_.help |= option == Option::Help || option == Option::HelpAll;
    out_.version |= option == Option::Version;
    out_.list |= option == Option::List;
    return option;
  }

  // The value of `option`, written in `arg`: after its first '=', or else the next argument.
  bool takeValue(Option option, const std::string& arg) {
    if (option == Option::Unknown) return true;
    const std::size_t assign = arg.find('=');
    if (!takesValue(option)) {
      if (assign == std::string::npos) return true;
      errorText_ = "Unexpected value after '" + arg.substr(0, assign) + "'.";
      return false;
    }
    if (assign != std::string::npos) {
      setValue(option, arg.substr(assign + 1));
    } else if (++i_ < args_.size()) {
      setValue(option, args_[i_]);
    } else {
      errorText_ = "Missing value after '" + arg + "'.";
      return false;
    }
    return true;
  }

  void setValue(Option option, std::string value) {
    (option == Option::Port ? out_.port : out_.baud) = std::move(value);
  }

  const std::vector<std::string>& args_;
  std::size_t i_ = 0;
  SendArguments out_;
  std::vector<std::string> unknown_;
  std::string errorText_;
};

// `text` broken at spaces into lines of at most kHelpWidth characters, each ended; the lines
// after the first indented by `indent` spaces.
std::string wrapped(const std::string& text, std::size_t indent = 0) {
  constexpr std::size_t kHelpWidth = 88;
  std::string out;
  std::size_t lineStart = 0;
  std::size_t width = kHelpWidth;
  while (text.size() - lineStart > width) {
    std::size_t space = text.rfind(' ', lineStart + width);
    if (space == std::string::npos || space <= lineStart) space = text.find(' ', lineStart);
    if (space == std::string::npos) break;
    out += text.substr(lineStart, space - lineStart) + "\n" + std::string(indent, ' ');
    lineStart = space + 1;
    width = kHelpWidth - indent;
  }
  return out + text.substr(lineStart) + "\n";
}

// The commands that take a value, one entry each, their texts in a column.
std::string valueHelp() {
  constexpr std::size_t kColumn = 18;
  std::string out;
  for (const ValueHelp& entry : value_help()) {
    std::string line = "  " + entry.command;
    line += std::string(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    out += wrapped(line + entry.text, kColumn);
  }
  return out;
}

}  // namespace

SendArguments parse_send_arguments(const std::vector<std::string>& args) {
  return Parser(args).run();
}

std::string send_help_text(const std::string& program) {
  return "Usage: " + program + " [options] COMMAND...\n" +
         wrapped("Sends CAT commands to an " + model_names(", ", " or ") +
                 ", one frame per command, in the order given.") +
         wrapped("Commands: " + command_words() + " (a frequency in kHz when no unit is given).") +
         "Exit status: 0 when everything was sent, 1 for a port or write failure, 2 for a usage "
         "or\n"
         "input error (nothing is sent then).\n"
         "\n"
         "Values:\n" +
         valueHelp() +
         wrapped("  The radio takes offsets in 10 Hz steps: the last digit of one is dropped.", 2) +
         wrapped(
             "  tone-mode: enc sends the CTCSS tone, dec opens the squelch only on it, encdec "
             "does both; dcs-enc, dcs-dec and dcs the same with the DCS code. The FT-817 and "
             "FT-818 take off, enc, encdec and dcs only.",
             2) +
         "\n"
         "Options:\n"
         "  -h, --help         Displays help on commandline options.\n"
         "  --help-all         Displays help including Qt specific options.\n"
         "  -v, --version      Displays version information.\n"
         "  -p, --port <port>  Serial port, e.g. ttyUSB0 or /dev/ttyUSB0.\n"
         "  -b, --baud <rate>  Rate set in the radio's CAT menu.\n"
         "  -l, --list         List the serial ports and exit.\n"
         "\n"
         "Arguments:\n"
         "  command            Commands to send.\n";
}

}  // namespace catdeck::send
