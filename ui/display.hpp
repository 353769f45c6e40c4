#pragma once

#include <string>

namespace catdeck {

// Whether a window can be shown: a platform was chosen explicitly (QT_QPA_PLATFORM), or an X11
// or Wayland display is named. When not, `reason` says so in one line for the operator.
bool displayAvailable(std::string* reason = nullptr);

}  // namespace catdeck
