#pragma once

namespace catdeck::bench {

// Shows a plain Qt window with the window's controls and runs until it is closed or killed.
int runBareWindow(int argc, char** argv);

}  // namespace catdeck::bench
