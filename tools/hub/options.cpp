#include "tools/hub/options.hpp"

#include <charconv>

namespace catdeck::hub {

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

}  // namespace catdeck::hub
