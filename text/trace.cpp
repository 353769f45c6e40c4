#include "text/trace.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace catdeck {
namespace {

bool traceRequested() {
  const char* value = std::getenv("CATDECK_TRACE");
  return value && std::string_view(value) == "1";
}

}  // namespace

bool trace_on() {
  static const bool on = traceRequested();
  return on;
}

void trace(std::string_view line) {
  if (!trace_on()) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::snprintf(stamp + length, sizeof stamp - length, ".%03d", static_cast<int>(millis));
  // One write per line, so that lines of a program's threads or of several programs that share
  // the terminal do not interleave.
  const std::string out =
      std::string(stamp) + " " + program_invocation_short_name + ": " + std::string(line) + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace catdeck
