#pragma once

namespace catdeck {

// SIGINT, SIGTERM and SIGHUP, caught so that a program closes its port (draining it and
// removing its lock file) before it ends, instead of leaving a lock file that keeps others
// out. After catch_stop_signals() a stop signal only sets a flag and makes the returned
// descriptor readable (for an event loop: a QSocketNotifier on it, say); the program closes
// its port at the next chance and calls end_by_signal().
int catch_stop_signals();

// The stop signal that arrived, or 0.
int caught_stop_signal();

// The descriptor catch_stop_signals() returned, which turns readable when a stop signal comes;
// -1 before. For waits that must end at once, beside the descriptor they wait on.
int stop_signal_descriptor();

// Ends the process by `signal` with its default action, so that the parent sees how it ended.
[[noreturn]] void end_by_signal(int signal);

}  // namespace catdeck
