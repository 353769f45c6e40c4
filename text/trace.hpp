#pragma once

#include <string_view>

namespace catdeck {

// The field trace: with CATDECK_TRACE=1 in the environment, a program writes what went over
// the line (each frame sent, with its time and outcome) and what it was asked, one line each
// on standard error, headed by the time of day and the program's name. Off by default; then
// a call costs the test of one flag.
bool trace_on();

// Writes `line` when the trace is on.
void trace(std::string_view line);

}  // namespace catdeck
