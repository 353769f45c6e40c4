// catdeck-send: CAT commands from the shell, one frame each, over one open of the port. No Qt:
// the port is the termios one, which keeps the same lock files as the window's.

#include "catdeck/version.hpp"
#include "serial/serial_link.hpp"
#include "serial/stop_signals.hpp"
#include "serial/termios_port.hpp"
#include "tools/send/arguments.hpp"
#include "tools/send/commands.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitSent = 0;
constexpr int kExitPortFailure = 1;
constexpr int kExitUsage = 2;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "catdeck-send: %s\n", message.c_str());
  return code;
}

// Sends the frames in order; stops early when a stop signal arrives.
int sendAll(catdeck::SerialLink& link, const std::vector<catdeck::CatFrame>& frames) {
  for (const catdeck::CatFrame& frame : frames) {
    if (catdeck::caught_stop_signal()) break;
    const catdeck::Outcome sent = link.send(frame);
    if (sent.status) return fail(kExitPortFailure, *sent.status);
  }
  return kExitSent;
}

}  // namespace

int main(int argc, char** argv) {
  catdeck::catch_stop_signals();
  const catdeck::send::SendArguments args =
      catdeck::send::parse_send_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!args.error.empty()) return fail(kExitUsage, args.error);
  if (args.help) {
    std::fputs(catdeck::send::send_help_text(argc > 0 ? argv[0] : "catdeck-send").c_str(), stdout);
    return kExitSent;
  }
  if (args.version) {
    std::printf("catdeck-send %s\n", CATDECK_VERSION);
    return kExitSent;
  }

  catdeck::SerialLink link(std::make_unique<catdeck::TermiosPort>());
  if (args.list) {
    for (const std::string& name : link.listPorts()) std::printf("%s\n", name.c_str());
    return kExitSent;
  }

  // Everything is checked before the port is opened: a typo sends nothing.
  if (args.commands.empty()) return fail(kExitUsage, "no command given (see --help)");
  if (args.port.empty()) return fail(kExitUsage, "no port given (--port PORT; --list shows them)");
  if (!catdeck::parse_baud_rate(args.baud))
    return fail(kExitUsage,
                std::string(catdeck::status::kInvalidBaudRate) + ": '" + args.baud + "'");
  const catdeck::send::ParsedCommands commands = catdeck::send::parse_commands(args.commands);
  if (!commands.error.empty()) return fail(kExitUsage, commands.error);

  const catdeck::Outcome opened = link.open(args.port, args.baud);
  if (!link.isOpen()) return fail(kExitPortFailure, opened.status.value_or("port not opened"));
  const int status = sendAll(link, commands.frames);
  link.close();  // drains, and releases the lock file
  if (const int signal = catdeck::caught_stop_signal()) catdeck::end_by_signal(signal);
  return status;
}
