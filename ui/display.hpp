#pragma once

#include <string>

namespace catdeck {

// Whether a window can be shown: an X11 or Wayland display is named, or an entry of
// QT_QPA_PLATFORM (a list such as "wayland;xcb") picks a platform that can start: one whose
// display is named, or one that needs none (offscreen, vnc, ...). When not, `reason` says so in one
// line for the operator, instead of the toolkit aborting.
bool displayAvailable(std::string* reason = nullptr);

}  // namespace catdeck
