#include "ui/display.hpp"

#include <cstdlib>
#include <string_view>

namespace catdeck {
namespace {

std::string_view value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

bool displayAvailable(std::string* reason) {
  const std::string_view platform = value("QT_QPA_PLATFORM");
  const bool x11 = !value("DISPLAY").empty();
  const bool wayland = !value("WAYLAND_DISPLAY").empty();
  bool available = x11 || wayland;
  if (platform.rfind("xcb", 0) == 0)
    available = x11;
  else if (platform.rfind("wayland", 0) == 0)
    available = wayland;
  else if (!platform.empty())
    available = true;  // offscreen, vnc, eglfs and the like need no desktop session
  if (!available && reason)
    *reason =
        "no display available: neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "start catdeck from a desktop session";
  return available;
}

}  // namespace catdeck
