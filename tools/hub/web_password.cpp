#include "tools/hub/web_password.hpp"

#include "tools/hub/options.hpp"
#include "tools/hub/settings_file.hpp"
#include "tools/hub/web/web_door.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace catdeck::hub {
namespace {

constexpr std::size_t kMaxPassword = 1024;

// The terminal as it was, put back when a signal ends the program while echo is off.
int gTerminal = -1;
termios gSaved{};

extern "C" void restoreAndExit(int signal) {
  if (gTerminal >= 0) ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::_exit(128 + signal);
}

void say(int fd, const char* text) {
  [[maybe_unused]] const ssize_t n = ::write(fd, text, std::strlen(text));
}

// One line from the terminal (its echo off); none at its end or on an error.
std::optional<std::string> readHidden(int fd, const char* prompt) {
  say(fd, prompt);
  std::string line;
  bool ended = false;
  for (char c = 0; !ended;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n' || c == '\r')
      ended = true;
    else if (line.size() < kMaxPassword + 1)
      line += c;
  }
  if (!ended) {
    say(fd, "\n");
    return std::nullopt;
  }
  return line;
}

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "catdeck-hub: %s\n", message.c_str());
  return 1;
}

}  // namespace

int set_web_password(const std::string& path) {
  if (path.empty()) return fail("no settings file: name one with --config FILE (HOME is not set)");
  // The file is read first: one that cannot be read is not replaced.
  std::string text;
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
    if (const std::string error = read_settings_file(path, text); !error.empty())
      return fail(error);
  } else if (errno != ENOENT) {
    return fail("cannot read " + path + ": " + std::strerror(errno));
  }

  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || ::tcgetattr(tty, &gSaved) != 0) {
    if (tty >= 0) ::close(tty);
    return fail("--set-web-password reads the password from a terminal, and there is none");
  }
  gTerminal = tty;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
    std::signal(signal, restoreAndExit);

  // Echo off before the first prompt, so that nothing typed after it is shown (or dropped).
  termios quiet = gSaved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  ::tcsetattr(tty, TCSAFLUSH, &quiet);
  std::optional<std::string> first = readHidden(tty, "Password for the web face: ");
  std::optional<std::string> again;
  if (first && !first->empty() && first->size() <= kMaxPassword) again = readHidden(tty, "Again: ");
  ::tcsetattr(tty, TCSADRAIN, &gSaved);
  gTerminal = -1;
  ::close(tty);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) std::signal(signal, SIG_DFL);

  std::string refusal;
  if (!first)
    refusal = "no password given; nothing written";
  else if (first->empty())
    refusal = "an empty password is none; nothing written";
  else if (first->size() > kMaxPassword)
    refusal = "a password of at most " + std::to_string(kMaxPassword) + " bytes; nothing written";
  else if (!again || *again != *first)
    refusal = "the two passwords differ; nothing written";
  std::string hash;
  if (refusal.empty()) {
    hash = hash_password(*first);
    if (hash.empty()) refusal = "cannot hash the password (not enough memory); nothing written";
  }
  if (first) wipe(*first);
  if (again) wipe(*again);
  if (!refusal.empty()) return fail(refusal);

  const std::string written = with_setting(text, kPasswordHashSetting, hash);
  wipe(text);
  if (const std::string error = write_settings_file(path, written); !error.empty())
    return fail(error);
  std::printf("web face password set in %s; restart catdeck-hub to use it\n", path.c_str());
  return 0;
}

}  // namespace catdeck::hub
