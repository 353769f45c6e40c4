#include "tools/hub/options.hpp"

#include "protocol/radio_models.hpp"

#include "serial/serial_link.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace catdeck::hub {
namespace {

std::optional<long> number(std::string_view text, long least, long most) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
      value > most)
    return std::nullopt;
  return value;
}

// yes or no, and the other words systemd's files take for them.
std::optional<bool> flag(std::string_view text) {
  for (std::string_view yes : {"yes", "true", "on", "1"})
    if (text == yes) return true;
  for (std::string_view no : {"no", "false", "off", "0"})
    if (text == no) return false;
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string_view unquoted(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::optional<ListenAddress> parse_listen(std::string_view text) {
  ListenAddress address{std::string(kLoopback), kDefaultPort};
  std::string_view port = text;
  if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
      return std::nullopt;  // an IPv6 address without brackets
    if (host.empty()) return std::nullopt;
    address.host = std::string(host);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
    return std::nullopt;
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

std::string default_link(const char* runtimeDir) {
  const std::string dir = runtimeDir && *runtimeDir ? runtimeDir : "/tmp";
  return dir + "/catdeck-cat0";
}

std::string set_option(ServerOptions& options, std::string_view name, std::string_view value) {
  HubConfig& hub = options.hub;
  if (name == "radio") {
    options.radio = std::string(value);
  } else if (name == "baud") {
    const auto rate = parse_baud_rate(value);
    if (!rate) return "is the rate set in the radio's CAT menu, such as 4800";
    options.baud = *rate;
  } else if (name == "model") {
    const auto model = parse_model(value);
    if (!model) return "is " + model_numbers(", ", " or ");
    hub.model = *model;
  } else if (name == "link") {
    if (value.empty()) return "is the path of a virtual port";
    options.links.emplace_back(value);
  } else if (name == "listen") {
    const auto listen = parse_listen(value);
    if (!listen) return "is [ADDR:]PORT";
    options.listen = *listen;
  } else if (name == "flrig-listen") {
    if (value == "none") {
      options.flrigListen.reset();
    } else {
      const auto listen = parse_listen(value);
      if (!listen) return "is [ADDR:]PORT or none";
      options.flrigListen = *listen;
    }
  } else if (name == "allow-remote" || name == "json") {
    const auto on = flag(value);
    if (!on) return "is yes or no";
    (name == "json" ? options.json : options.allowRemote) = *on;
  } else if (name == "tx-limit") {
    const auto seconds = number(value, 0, 24 * 3600);
    if (!seconds) return "is a number of seconds, 0 for none";
    hub.txLimitMs = *seconds * 1000;
  } else if (name == "timeout") {
    const auto ms = number(value, 10, 60'000);
    if (!ms) return "is a number of milliseconds (10 to 60000)";
    hub.timeoutMs = *ms;
  } else if (name == "cache") {
    const auto ms = number(value, 0, 60'000);
    if (!ms) return "is a number of milliseconds (0 to 60000)";
    hub.cacheMs = *ms;
  } else {
    return "is no option of the hub";
  }
  return {};
}

std::string read_settings(std::string_view text, std::string_view file, ServerOptions& options) {
  std::map<std::string_view, int> seen;  // each name but link, and its line
  int lineNumber = 0;
  for (std::size_t start = 0; start <= text.size();) {
    ++lineNumber;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    auto fault = [&](const std::string& what) {
      return std::string(file) + ":" + std::to_string(lineNumber) + ": " + what;
    };
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    const std::string_view name = trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || name.empty())
      return fault("not a setting: '" + std::string(line) + "' (a line is NAME = VALUE)");
    const std::string_view value = unquoted(trimmed(line.substr(equals + 1)));
    const auto known = std::find(kSettingNames.begin(), kSettingNames.end(), name);
    if (known == kSettingNames.end()) return fault("unknown setting '" + std::string(name) + "'");
    if (value.empty()) return fault(std::string(name) + " has no value");
    if (name != "link") {
      if (const auto [at, fresh] = seen.emplace(*known, lineNumber); !fresh)
        return fault(std::string(name) + " is set twice, on line " + std::to_string(at->second) +
                     " too");
    }
    if (const std::string wrong = set_option(options, name, value); !wrong.empty())
      return fault(std::string(name) + " " + wrong + ", not '" + std::string(value) + "'");
  }
  return {};
}

}  // namespace catdeck::hub
