#include "tools/send/commands.hpp"

#include "protocol/decimal_entry.hpp"
#include "serial/serial_link.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace catdeck::send {
namespace {

std::string lower(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// "a, b or c" with `between` and `beforeLast` as given.
std::string listed(const std::vector<std::string>& items, std::string_view between,
                   std::string_view beforeLast) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? beforeLast : between;
    out += items[i];
  }
  return out;
}

// The arguments a command word takes, from the command table: lsb, usb, cw, fm, dig.
std::vector<std::string> argumentsOf(std::string_view word) {
  std::vector<std::string> out;
  for (const RigCommandInfo& info : kRigCommands)
    if (info.word == word) out.emplace_back(info.argument);
  return out;
}

bool takesArgument(std::string_view word) {
  const std::vector<std::string> arguments = argumentsOf(word);
  return !arguments.empty() && !arguments.front().empty();
}

const RigCommandInfo* findCommand(std::string_view word, std::string_view argument) {
  for (const RigCommandInfo& info : kRigCommands)
    if (info.word == word && info.argument == argument) return &info;
  return nullptr;
}

// "88.5" for 885 tenths of a hertz.
std::string toneText(std::uint32_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// "023" for DCS 023.
std::string codeText(std::uint32_t code) {
  const std::string digits = std::to_string(code);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// Up to five ASCII digits, nothing else.
std::optional<std::uint32_t> readDigits(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// A tone as the operator writes it, in tenths of a hertz: "88.5", "100", "100.0".
std::optional<std::uint32_t> readTenths(std::string_view text) {
  const std::size_t point = text.find('.');
  const auto whole = readDigits(text.substr(0, point));
  if (!whole) return std::nullopt;
  if (point == std::string_view::npos) return *whole * 10;
  const std::string_view fraction = text.substr(point + 1);
  // One digit after the point, and only zeros after it: the tones go in tenths.
  if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos ||
      fraction.find_first_not_of('0', 1) != std::string_view::npos)
    return std::nullopt;
  return *whole * 10 + static_cast<std::uint32_t>(fraction[0] - '0');
}

// For a value missing from `list`: the listed ones on either side of it.
template <std::size_t N>
std::string nearest(const std::array<std::uint16_t, N>& list, std::uint32_t value,
                    std::string (*text)(std::uint32_t)) {
  const auto above = std::lower_bound(list.begin(), list.end(), value);
  if (above == list.begin()) return "; the nearest is " + text(list.front());
  if (above == list.end()) return "; the nearest is " + text(list.back());
  return "; the nearest are " + text(*(above - 1)) + " and " + text(*above);
}

template <std::size_t N>
std::string allOf(const std::array<std::uint16_t, N>& list, std::string (*text)(std::uint32_t)) {
  std::string out;
  for (const std::uint16_t value : list) out += (out.empty() ? "" : " ") + text(value);
  return out;
}

std::string hzText(std::int64_t hz) { return std::to_string(hz); }

// What reading a command's value gave: its frame, or none and, for a tone or code missing from
// the radio's list, the nearest ones.
struct Reading {
  std::optional<CatFrame> frame;
  std::string nearest;
};

// A command that takes a value: its word, how --help names the value, what it sets, the values
// it takes, and how the value becomes a frame.
struct ValueCommand {
  std::string_view word;
  std::string_view value;
  std::string_view sets;
  std::string (*range)();
  std::string (*list)();  // every value it takes, when --help lists them; or none
  Reading (*read)(const std::string& text);
};

const ValueCommand kValueCommands[] = {
    {"clar-offset", "HZ", "Clarifier offset",
     [] { return hzText(-kMaxClarifierOffsetHz) + " to " + hzText(kMaxClarifierOffsetHz) + " Hz"; },
     nullptr,
     [](const std::string& text) {
       const auto hz = parse_decimal_entry(text);
       return Reading{hz ? clarifier_offset_frame(*hz) : std::nullopt, {}};
     }},
    {"offset", "HZ", "Repeater offset",
     [] { return "0 to " + hzText(kMaxRepeaterOffsetHz) + " Hz"; }, nullptr,
     [](const std::string& text) {
       const auto hz = parse_decimal_entry(text);
       return Reading{hz ? repeater_offset_frame(*hz) : std::nullopt, {}};
     }},
    {"tone", "HZ", "CTCSS tone",
     [] {
       return "one of the " + std::to_string(kCtcssTones.size()) + " CTCSS tones, " +
              toneText(kCtcssTones.front()) + " to " + toneText(kCtcssTones.back()) + " Hz";
     },
     [] { return allOf(kCtcssTones, toneText); },
     [](const std::string& text) {
       const auto tenths = readTenths(text);
       if (!tenths) return Reading{};
       const auto frame = ctcss_tone_frame(*tenths);
       return Reading{frame, frame ? "" : nearest(kCtcssTones, *tenths, toneText)};
     }},
    {"dcs", "CODE", "DCS code",
     [] {
       return "one of the " + std::to_string(kDcsCodes.size()) + " DCS codes, " +
              codeText(kDcsCodes.front()) + " to " + codeText(kDcsCodes.back());
     },
     [] { return allOf(kDcsCodes, codeText); },
     [](const std::string& text) {
       const auto code = readDigits(text);
       if (!code) return Reading{};
       const auto frame = dcs_code_frame(*code);
       return Reading{frame, frame ? "" : nearest(kDcsCodes, *code, codeText)};
     }},
};

const ValueCommand* findValueCommand(std::string_view word) {
  for (const ValueCommand& row : kValueCommands)
    if (row.word == word) return &row;
  return nullptr;
}

}  // namespace

std::string command_words() {
  std::string out = "freq VALUE [khz|hz]";
  for (std::size_t i = 0; i < kRigCommands.size(); ++i) {
    const RigCommandInfo& info = kRigCommands[i];
    if (i > 0 && kRigCommands[i - 1].word == info.word) continue;  // listed with the first
    out += ", " + std::string(info.word);
    if (!info.argument.empty()) out += ' ' + listed(argumentsOf(info.word), "|", "|");
  }
  for (const ValueCommand& row : kValueCommands)
    out += ", " + std::string(row.word) + " " + std::string(row.value);
  return out;
}

std::vector<ValueHelp> value_help() {
  std::vector<ValueHelp> out;
  for (const ValueCommand& row : kValueCommands) {
    const std::string text =
        std::string(row.sets) + ", " + (row.list ? "one of: " + row.list() : row.range() + ".");
    out.push_back({std::string(row.word) + " " + std::string(row.value), text});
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
    } else if (const ValueCommand* row = findValueCommand(command)) {
      const std::string takes = row->range() + (row->list ? " (see --help)" : "");
      if (i == words.size()) return failWith(command + " needs a value: " + takes);
      const std::string& value = words[i++];
      const Reading reading = row->read(value);
      if (!reading.frame)
        return failWith(command + " takes " + takes + ": '" + value + "'" + reading.nearest);
      out.frames.push_back(*reading.frame);
    } else if (takesArgument(command)) {
      const bool hasArgument = i < words.size();
      const std::string argument = hasArgument ? words[i++] : std::string();
      const RigCommandInfo* info = hasArgument ? findCommand(command, lower(argument)) : nullptr;
      if (info) {
        out.frames.push_back(frame_for(info->command));
      } else if (command == "mode") {
        if (!hasArgument)
          return failWith("mode needs one of " + listed(argumentsOf(command), ", ", ", "));
        return failWith("unknown mode '" + argument + "'");
      } else {
        return failWith(command + " needs " + listed(argumentsOf(command), ", ", " or "));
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
