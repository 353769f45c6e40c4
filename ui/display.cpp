#include "ui/display.hpp"

#include <cstdlib>

namespace catdeck {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayAvailable(std::string* reason) {
  if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return true;
  if (reason)
    *reason =
        "no display available: neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "start catdeck from a desktop session";
  return false;
}

}  // namespace catdeck
