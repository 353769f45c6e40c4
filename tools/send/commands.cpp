#include "tools/send/commands.hpp"

#include "serial/serial_link.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace catdeck::send {
namespace {

std::string lower(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

const std::map<std::string, RigCommand> kModes = {
    {"lsb", RigCommand::ModeLsb}, {"usb", RigCommand::ModeUsb}, {"cw", RigCommand::ModeCw},
    {"fm", RigCommand::ModeFm},   {"dig", RigCommand::ModeDig},
};

const std::map<std::string, RigCommand> kSingles = {
    {"lock", RigCommand::LockOn}, {"unlock", RigCommand::LockOff}, {"vfo", RigCommand::ToggleVfo}};

}  // namespace

ParsedCommands parse_commands(const std::vector<std::string>& words) {
  ParsedCommands out;
  std::size_t i = 0;
  auto next = [&]() -> std::optional<std::string> {
    if (i < words.size()) return words[i++];
    return std::nullopt;
  };
  auto failWith = [&](std::string message) {
    out.frames.clear();
    out.error = std::move(message);
    return out;
  };

  while (i < words.size()) {
    const std::string command = lower(words[i++]);
    if (const auto single = kSingles.find(command); single != kSingles.end()) {
      out.frames.push_back(frame_for(single->second));
    } else if (command == "mode") {
      const auto mode = next();
      if (!mode) return failWith("mode needs one of lsb, usb, cw, fm, dig");
      const auto found = kModes.find(lower(*mode));
      if (found == kModes.end()) return failWith("unknown mode '" + *mode + "'");
      out.frames.push_back(frame_for(found->second));
    } else if (command == "split") {
      const auto state = next();
      const std::string value = state ? lower(*state) : std::string();
      if (value == "on")
        out.frames.push_back(frame_for(RigCommand::SplitOn));
      else if (value == "off")
        out.frames.push_back(frame_for(RigCommand::SplitOff));
      else
        return failWith("split needs on or off");
    } else if (command == "freq") {
      const auto value = next();
      if (!value) return failWith("freq needs a value");
      FrequencyUnit unit = FrequencyUnit::kHz;
      if (i < words.size()) {
        const std::string maybeUnit = lower(words[i]);
        if (maybeUnit == "khz" || maybeUnit == "hz") {
          unit = maybeUnit == "hz" ? FrequencyUnit::Hz : FrequencyUnit::kHz;
          ++i;
        }
      }
      const FrequencyFrame built = frame_for_frequency(*value, unit);
      if (!built.ok())
        return failWith(std::string(frequency_error_text(built.error)) + ": '" + *value + "'");
      out.frames.push_back(built.frame);
    } else {
      return failWith("unknown command '" + words[i - 1] + "'");
    }
  }
  return out;
}

}  // namespace catdeck::send
