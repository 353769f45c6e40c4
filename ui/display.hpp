#pragma once

#include <string>

namespace catdeck {

// Whether a window can be shown: an X11 or Wayland display is named, or QT_QPA_PLATFORM picks
// a platform that needs none (offscreen, vnc, ...). When not, `reason` says so in one line for
// the operator, instead of the toolkit aborting.
bool displayAvailable(std::string* reason = nullptr);

}  // namespace catdeck
