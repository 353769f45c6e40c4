// catdeck-send: CAT commands from the shell, one frame each, over one open of the port. No Qt:
// the port is the termios one, which keeps the same lock files as the window's.

#include "catdeck/version.hpp"
#include "serial/port_list.hpp"
#include "serial/serial_link.hpp"
#include "serial/stop_signals.hpp"
#include "serial/termios_port.hpp"
#include "tools/send/arguments.hpp"
#include "tools/send/commands.hpp"

#include <algorithm>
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
    if (sent.status) return fail(kExitPortFailure, sent.text());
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

  if (args.list) {
    const std::vector<catdeck::PortDescription> ports = catdeck::describe_serial_ports();
    std::size_t width = 0;
    for (const auto& port : ports) width = std::max(width, port.name.size());
    for (const auto& port : ports)
      std::printf("%s\n", catdeck::format_port_description(port, width).c_str());
    return kExitSent;
  }

  catdeck::SerialLink link(std::make_unique<catdeck::TermiosPort>());
  // Everything is checked before the port is opened: a typo sends nothing.
  if (args.commands.empty()) return fail(kExitUsage, "no command given (see --help)");
  if (args.port.empty()) return fail(kExitUsage, "no port given (--port PORT; --list shows them)");
  if (!catdeck::parse_baud_rate(args.baud))
    return fail(kExitUsage,
                std::string(catdeck::status::kInvalidBaudRate) + ": '" + args.baud + "'");
  const catdeck::send::ParsedCommands commands = catdeck::send::parse_commands(args.commands);
  if (!commands.error.empty()) return fail(kExitUsage, commands.error);

  const catdeck::Outcome opened = link.open(args.port, args.baud);
  if (!link.isOpen()) {
    // The whole reason, where the window's status line has a short one.
    const catdeck::OpenResult& refused = link.portRefusal();
    return fail(kExitPortFailure,
                refused.ok() ? opened.text() : catdeck::status::open_failure_text(refused));
  }
  const int status = sendAll(link, commands.frames);
  link.close();  // drains, and releases the lock file
  if (const int signal = catdeck::caught_stop_signal()) catdeck::end_by_signal(signal);
  return status;
}
