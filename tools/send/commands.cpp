#include "tools/send/commands.hpp"

#include "serial/serial_link.hpp"

#include <algorithm>
#include <cctype>

namespace catdeck::send {
namespace {

std::string lower(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// The arguments a command word takes, from the command table: "lsb, usb, cw, fm, dig".
std::string argumentsOf(std::string_view word, std::string_view separator) {
  std::string out;
  for (const RigCommandInfo& info : kRigCommands) {
    if (info.word != word) continue;
    if (!out.empty()) out += separator;
    out += info.argument;
  }
  return out;
}

bool takesArgument(std::string_view word) { return !argumentsOf(word, "").empty(); }

const RigCommandInfo* findCommand(std::string_view word, std::string_view argument) {
  for (const RigCommandInfo& info : kRigCommands)
    if (info.word == word && info.argument == argument) return &info;
  return nullptr;
}

}  // namespace

std::string command_words() {
  std::string out = "freq VALUE [khz|hz]";
  for (std::size_t i = 0; i < kRigCommands.size(); ++i) {
    const RigCommandInfo& info = kRigCommands[i];
    if (i > 0 && kRigCommands[i - 1].word == info.word) continue;  // listed with the first
    out += ", " + std::string(info.word);
    if (!info.argument.empty()) {
      out += ' ';
      out += argumentsOf(info.word, "|");
    }
  }
  return out;
}

ParsedCommands parse_commands(const std::vector<std::string>& words) {
  ParsedCommands out;
  auto failWith = [&](std::string message) {
    out.frames.clear();
    out.error = std::move(message);
    return out;
  };

  for (std::size_t i = 0; i < words.size();) {
    const std::string& given = words[i++];
    const std::string command = lower(given);
    if (command == "freq") {
      if (i == words.size()) return failWith("freq needs a value");
      const std::string& value = words[i++];
      FrequencyUnit unit = FrequencyUnit::kHz;
      if (i < words.size()) {
        const std::string maybeUnit = lower(words[i]);
        if (maybeUnit == "khz" || maybeUnit == "hz") {
          unit = maybeUnit == "hz" ? FrequencyUnit::Hz : FrequencyUnit::kHz;
          ++i;
        }
      }
      const FrequencyFrame built = frame_for_frequency(value, unit);
      if (!built.ok())
        return failWith(std::string(frequency_error_text(built.error)) + ": '" + value + "'");
      out.frames.push_back(built.frame);
    } else if (takesArgument(command)) {
      const bool hasArgument = i < words.size();
      const std::string argument = hasArgument ? words[i++] : std::string();
      const RigCommandInfo* info = hasArgument ? findCommand(command, lower(argument)) : nullptr;
      if (info) {
        out.frames.push_back(frame_for(info->command));
      } else if (command == "mode") {
        if (!hasArgument) return failWith("mode needs one of " + argumentsOf(command, ", "));
        return failWith("unknown mode '" + argument + "'");
      } else {
        return failWith(command + " needs " + argumentsOf(command, " or "));
      }
    } else if (const RigCommandInfo* info = findCommand(command, "")) {
      out.frames.push_back(frame_for(info->command));
    } else {
      return failWith("unknown command '" + given + "'");
    }
  }
  return out;
}

}  // namespace catdeck::send
