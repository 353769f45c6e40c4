#pragma once

// The hub's command-line values that need more than a number.

#include "protocol/cat_answers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catdeck::hub {

inline constexpr std::uint16_t kDefaultPort = 4532;  // the rig daemon's
inline constexpr std::string_view kLoopback = "127.0.0.1";

struct ListenAddress {
  std::string host;
  std::uint16_t port = kDefaultPort;
  friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};
// `[ADDR:]PORT`: a port alone listens on loopback; an IPv6 address goes in brackets. Port 0
// lets the system pick one. None when it is not that.
std::optional<ListenAddress> parse_listen(std::string_view text);

// The first virtual port's path: in the runtime folder when there is one, else in /tmp.
std::string default_link(const char* runtimeDir);

}  // namespace catdeck::hub
