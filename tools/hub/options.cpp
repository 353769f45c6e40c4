#include "tools/hub/options.hpp"

#include "protocol/radio_models.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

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

bool quote(char c) { return c == '"' || c == '\''; }

std::string_view unquoted(std::string_view text) {
  if (text.size() >= 2 && quote(text.front()) && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

// Where a comment starts in `line` at `from` or after: a `#` after a space or a tab.
std::size_t commentAt(std::string_view line, std::size_t from) {
  for (std::size_t at = std::max<std::size_t>(from, 1); at < line.size(); ++at)
    if (line[at] == '#' && (line[at - 1] == ' ' || line[at - 1] == '\t')) return at;
  return std::string_view::npos;
}

// A trimmed line without its comment. A value in quotes is the value's whole, `#` and all.
std::string_view uncommented(std::string_view line) {
  std::size_t comment = commentAt(line, 0);
  const std::size_t equals = line.find('=');
  if (equals < comment) {
    const std::size_t value = line.find_first_not_of(" \t", equals + 1);
    if (value != std::string_view::npos && quote(line[value])) {
      if (const std::size_t close = line.find(line[value], value + 1);
          close != std::string_view::npos)
        comment = commentAt(line, close + 1);
    }
  }
  return trimmed(line.substr(0, comment));
}

// stat()'s word for a file that is not a regular one.
std::string_view kindOf(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::array<FaceListen, kFaceCount> default_faces() {
  std::array<FaceListen, kFaceCount> faces;
  for (std::size_t i = 0; i < kFaceCount; ++i)
    faces[i].at = ListenAddress{std::string(kLoopback), kFaces[i].port};
  return faces;
}

std::vector<std::string_view> setting_names() {
  std::vector<std::string_view> names = {"radio", "baud", "model", "link"};
  for (const Face& face : kFaces) names.push_back(face.option);
  for (const std::string_view name :
       {"allow-remote", "json", "tx-limit", "timeout", "cache", "web-cert", "web-key"})
    names.push_back(name);
  names.push_back(kPasswordHashSetting);
  return names;
}

std::optional<ListenAddress> parse_listen(std::string_view text) {
  ListenAddress address{std::string(kLoopback), 0};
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

std::string default_settings_path(const char* configHome, const char* home) {
  // XDG_CONFIG_HOME counts only when absolute; a relative one is ignored, as freedesktop.org says.
  if (configHome && configHome[0] == '/') return std::string(configHome) + "/catdeck/hub.conf";
  if (home && home[0] == '/') return std::string(home) + "/.config/catdeck/hub.conf";
  return {};
}

std::string cat_rates(std::string_view between, std::string_view beforeLast) {
  std::string out;
  for (std::size_t i = 0; i < kCatRates.size(); ++i) {
    if (i > 0) out += i + 1 == kCatRates.size() ? beforeLast : between;
    out += std::to_string(kCatRates[i]);
  }
  return out;
}

std::string set_option(ServerOptions& options, std::string_view name, std::string_view value) {
  HubConfig& hub = options.hub;
  if (name == "radio") {
    options.radio = std::string(value);
  } else if (name == "baud") {
    // A rate the radio does not offer would reach it as garbage.
    const auto rate = number(value, 1, kCatRates.back());
    if (!rate || std::find(kCatRates.begin(), kCatRates.end(), *rate) == kCatRates.end())
      return "is the rate set in the radio's CAT menu: " + cat_rates(", ", " or ");
    options.baud = static_cast<std::int32_t>(*rate);
  } else if (name == "model") {
    const auto model = parse_model(value);
    if (!model) return "is " + model_numbers(", ", " or ");
    hub.model = *model;
  } else if (name == "link") {
    if (value.empty()) return "is the path of a virtual port";
    options.links.emplace_back(value);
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
  } else if (name == "web-cert" || name == "web-key") {
    if (value.empty()) return "is the path of a PEM file";
    (name == "web-cert" ? options.webCert : options.webKey) = std::string(value);
  } else if (name == kPasswordHashSetting) {
    // As crypto_pwhash_str writes it; the value itself is never repeated in a message.
    if (!value.starts_with("$argon2id$") || value.find_first_of(" \t") != std::string_view::npos)
      return "is the hash catdeck-hub --set-web-password writes";
    options.webPasswordHash = std::string(value);
  } else if (const auto face = std::find_if(kFaces.begin(), kFaces.end(),
                                            [name](const Face& f) { return f.option == name; });
             face != kFaces.end()) {
    FaceListen& listen = options.faces[static_cast<std::size_t>(face - kFaces.begin())];
    if (face->canBeOff && value == "none") {
      listen.at.reset();
    } else {
      const auto at = parse_listen(value);
      if (!at) return face->canBeOff ? "is [ADDR:]PORT or none" : "is [ADDR:]PORT";
      listen.at = *at;
    }
    listen.named = true;
  } else {
    return "is no option of the hub";
  }
  return {};
}

std::string read_settings(std::string_view text, std::string_view file, ServerOptions& options) {
  std::map<std::string_view, int> seen;  // each name but link, and its line
  // A byte-order mark, as some editors on other systems write one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int lineNumber = 0;
  for (std::size_t start = 0; start <= text.size();) {
    ++lineNumber;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    auto fault = [&](const std::string& what) {
      return std::string(file) + ":" + std::to_string(lineNumber) + ": " + what;
    };
    if (line.empty() || line.front() == '#') continue;
    line = uncommented(line);
    const std::size_t equals = line.find('=');
    const std::string_view name = trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || name.empty())
      return fault("not a setting: '" + std::string(line) + "' (a line is NAME = VALUE)");
    const std::string_view value = unquoted(trimmed(line.substr(equals + 1)));
    const std::vector<std::string_view> names = setting_names();
    const auto known = std::find(names.begin(), names.end(), name);
    if (known == names.end()) return fault("unknown setting '" + std::string(name) + "'");
    if (value.empty()) return fault(std::string(name) + " has no value");
    if (name != "link") {
      if (const auto [at, fresh] = seen.emplace(*known, lineNumber); !fresh)
        return fault(std::string(name) + " is set twice, on line " + std::to_string(at->second) +
                     " too");
    }
    if (const std::string wrong = set_option(options, name, value); !wrong.empty())
      return fault(
          std::string(name) + " " + wrong +
          (name == kPasswordHashSetting ? std::string() : ", not '" + std::string(value) + "'"));
  }
  return {};
}

bool is_ip_address(std::string_view host) {
  const std::string text(host);
  in6_addr six{};
  in_addr four{};
  return ::inet_pton(AF_INET, text.c_str(), &four) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), &six) == 1;
}

bool is_loopback(std::string_view host) {
  const std::string text(host);
  in_addr four{};
  if (::inet_pton(AF_INET, text.c_str(), &four) == 1) return (ntohl(four.s_addr) >> 24) == 127;
  in6_addr six{};
  if (::inet_pton(AF_INET6, text.c_str(), &six) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&six)) return true;
  return IN6_IS_ADDR_V4MAPPED(&six) && six.s6_addr[12] == 127;
}

std::string web_face_refusal(const ServerOptions& options) {
  if (options.webCert.empty() != options.webKey.empty())
    return options.webCert.empty() ? "--web-key needs its certificate: add --web-cert FILE (PEM)"
                                   : "--web-cert needs its private key: add --web-key FILE (PEM)";
  const auto web = std::find_if(kFaces.begin(), kFaces.end(),
                                [](const Face& f) { return f.option == kWebFaceOption; });
  if (web == kFaces.end()) return {};
  const FaceListen& listen = options.faces[static_cast<std::size_t>(web - kFaces.begin())];
  if (!listen.at || !is_ip_address(listen.at->host) || is_loopback(listen.at->host)) return {};
  std::vector<std::string> missing;
  if (options.webPasswordHash.empty())
    missing.push_back("a password (catdeck-hub --set-web-password)");
  if (options.webCert.empty()) missing.push_back("TLS (--web-cert FILE and --web-key FILE, PEM)");
  if (missing.empty()) return {};
  std::string text = "the " + std::string(web->name) + " face on " + listen.at->host +
                     " is reachable from other computers: add " + missing.front();
  if (missing.size() > 1) text += " and " + missing.back();
  return text + "; or keep it on loopback behind a reverse proxy, SSH or a VPN (see the README)";
}

std::string with_setting(std::string_view text, std::string_view name, std::string_view value) {
  std::string out;
  bool set = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    const std::string_view setting =
        uncommented(trimmed(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line));
    const std::size_t equals = setting.find('=');
    if (equals != std::string_view::npos && !setting.starts_with("#") &&
        trimmed(setting.substr(0, equals)) == name) {
      if (!std::exchange(set, true)) out += std::string(name) + " = " + std::string(value) + "\n";
      continue;
    }
    out += line;
  }
  if (!set) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += std::string(name) + " = " + std::string(value) + "\n";
  }
  return out;
}

std::string settings_file_refusal(std::string_view file, unsigned mode, std::uintmax_t size) {
  if (!S_ISREG(mode))
    return std::string(file) + ": " + std::string(kindOf(mode)) +
           "; the settings are read from a regular file only";
  if (size > kMaxSettingsBytes)
    return std::string(file) + ": " + std::to_string(size) +
           " bytes; a settings file holds at most 64 KiB (" + std::to_string(kMaxSettingsBytes) +
           " bytes)";
  return {};
}

}  // namespace catdeck::hub
