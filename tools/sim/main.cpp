// catdeck-sim: a virtual FT-857/FT-817 on a pseudo-terminal, for CAT programs without a radio.

#include "catdeck/version.hpp"
#include "tools/sim/line_settings.hpp"
#include "tools/sim/virtual_radio.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void fail(const std::string& message) {
  std::fprintf(stderr, "catdeck-sim: %s\n", message.c_str());
}

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Makes `link` point at `target`. A stale link from an earlier run is replaced; anything else
// at that path is left alone.
bool makeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      fail(link + " exists and is not a symbolic link; not touching it");
      return false;
    }
    ::unlink(link.c_str());
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    fail("cannot link " + link + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// Removes the link if it is still ours.
void removeLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) ::unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("catdeck-sim");
  QCoreApplication::setApplicationVersion(CATDECK_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A virtual FT-857/FT-817 on a pseudo-terminal. Give the printed path to a CAT program as "
      "its serial port; every frame it sends is decoded, one line each, and read commands are "
      "answered. Runs until interrupted.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption linkOption("link", "Also make a symbolic link to the port at <path>.",
                                      "path");
  const QCommandLineOption jsonOption("json", "Print one JSON object per line instead of text.");
  const QCommandLineOption ackOption("ack", "Answer every set command with one 0x00 byte.");
  parser.addOptions({linkOption, jsonOption, ackOption});
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    fail("unexpected argument: " + parser.positionalArguments().first().toStdString());
    return 2;
  }
  const bool json = parser.isSet(jsonOption);

  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    return 1;
  }
  const std::string path = name;
  // Raw until a sender sets its own line: no echo of the answers, no translation.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B4800);
  raw.c_cflag |= CSTOPB;
  ::tcsetattr(slave, TCSANOW, &raw);
  // The slave stays open here so that the master never sees a hang-up between senders.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  if (::pipe(signalPipe) != 0) {
    fail(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    return 1;
  }
  const std::string link = parser.value(linkOption).toStdString();
  if (!link.empty() && !makeLink(link, path)) return 1;

  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (json)
    printLine("{\"event\":\"port\",\"path\":\"" + path + "\",\"link\":\"" + link + "\"}");
  else
    printLine("PORT " + path + (link.empty() ? "" : " (link " + link + ")"));

  catdeck::sim::VirtualRadio radio(parser.isSet(ackOption));
  std::optional<catdeck::sim::LineSettings> reported;
  for (;;) {
    pollfd fds[2] = {{master, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) continue;

    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) continue;

    termios t{};
    ::tcgetattr(master, &t);
    const catdeck::sim::LineSettings line = catdeck::sim::line_settings(t);
    if (!reported || !(*reported == line)) {
      reported = line;
      if (json)
        printLine("{\"event\":\"line\",\"settings\":\"" + line.describe() +
                  "\",\"cat\":" + (line.isCat() ? "true" : "false") + "}");
      else
        printLine("LINE " + line.describe());
      if (!line.isCat())
        fail("warning: the line is " + line.describe() +
             "; the radio expects 8 data bits, no "
             "parity and 2 stop bits");
    }

    for (const auto& event : radio.feed(buffer, static_cast<std::size_t>(n))) {
      printLine(json ? catdeck::sim::to_json(event, radio.state()) : event.text);
      // An answer nobody reads is dropped rather than blocking the radio.
      if (!event.answer.empty()) [[maybe_unused]]
        const ssize_t w = ::write(master, event.answer.data(), event.answer.size());
    }
  }

  if (!link.empty()) removeLink(link, path);
  ::close(slave);
  ::close(master);
  return 0;
}
