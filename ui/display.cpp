#include "ui/display.hpp"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <string_view>

namespace catdeck {
namespace {

bool named(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v;
}

// Whether the platform `entry` (a name, perhaps with ":options") can start here.
bool canStart(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find(':'));
  if (name.rfind("xcb", 0) == 0) return named("DISPLAY");
  if (name.rfind("wayland", 0) == 0) return named("WAYLAND_DISPLAY");
  return !name.empty();  // offscreen, vnc, eglfs and the like need no desktop session
}

}  // namespace

bool displayAvailable(std::string* reason) {
  // Qt tries the entries of the list in turn and takes the first that starts.
  const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  bool available = false;
  bool listed = false;
  for (const QByteArray& listEntry : platforms.split(';')) {
    const QByteArray entry = listEntry.trimmed();
    if (entry.isEmpty()) continue;
    listed = true;
    available = available || canStart(std::string_view(entry.constData(), entry.size()));
  }
  if (!listed) available = named("DISPLAY") || named("WAYLAND_DISPLAY");
  if (!available && reason)
    *reason =
        "no display available: neither DISPLAY nor WAYLAND_DISPLAY is set; "
        "start catdeck from a desktop session";
  return available;
}

}  // namespace catdeck
