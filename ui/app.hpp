#pragma once

#include <functional>

namespace catdeck {

class MyForm1;

// The catdeck program: checks for a display, sets up the application, builds the window with a
// serial port, shows it and runs the event loop until the window is closed, Exit is chosen or
// SIGINT, SIGTERM or SIGHUP arrives; then releases the window, which closes an open port and
// removes its lock file. `shown`, when given, is called once the window is shown, before the
// loop runs. Returns the exit status; after a stop signal the process ends by that signal.
int runCatdeck(int argc, char** argv, const std::function<void(MyForm1&)>& shown = {});

}  // namespace catdeck
