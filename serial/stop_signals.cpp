#include "serial/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace catdeck {
namespace {

volatile sig_atomic_t caught = 0;
int wakeUp[2] = {-1, -1};

void onStopSignal(int signal) {
  caught = signal;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeUp[1], &byte, 1);
  errno = saved;
}

}  // namespace

int catch_stop_signals() {
  if (wakeUp[0] < 0 && ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return wakeUp[0];
}

int caught_stop_signal() { return caught; }

int stop_signal_descriptor() { return wakeUp[0]; }

void end_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace catdeck
