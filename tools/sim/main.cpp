// catdeck-sim: a virtual FT-857/FT-817 on a pseudo-terminal, for CAT programs without a radio.

#include "catdeck/version.hpp"
#include "serial/stop_signals.hpp"
#include "serial/termios_rates.hpp"
#include "text/json.hpp"
#include "tools/sim/link.hpp"
#include "tools/sim/options.hpp"
#include "tools/sim/simulator.hpp"

#include <QCoreApplication>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "catdeck-sim: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("catdeck-sim");
  QCoreApplication::setApplicationVersion(CATDECK_VERSION);
  const catdeck::sim::Options options = catdeck::sim::parse_options(app);

  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
    return fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
  const std::string path = name;
  // Raw at the radio's line until a sender sets its own: no echo of the answers, no
  // translation.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, catdeck::termios_speed(options.baud));
  raw.c_cflag |= CSTOPB;
  ::tcsetattr(slave, TCSANOW, &raw);
  // The slave stays open here so that the master never sees a hang-up between senders.
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  const int stopSignals = catdeck::catch_stop_signals();
  if (stopSignals < 0)
    return fail(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<catdeck::sim::Link> link;
  if (!options.link.empty()) {
    std::string error;
    link = catdeck::sim::Link::make(options.link, path, error);
    if (!link) return fail(error);
  }

  catdeck::sim::Simulator simulator(options, master, slave, stopSignals);
  simulator.watchOpens(path);
  const std::string model = options.radio.model
                                ? std::string(catdeck::model_info(*options.radio.model).number)
                                : std::string("both");
  const bool printed = simulator.printText(
      options.json ? catdeck::JsonObject()
                         .text("event", "port")
                         .text("path", path)
                         .text("link", options.link)
                         .text("model", model)
                         .number("baud", options.baud)
                         .flag("ack", options.radio.ack)
                         .flag("real_time", options.realTime)
                         .str()
                   : "PORT " + path + (options.link.empty() ? "" : " (link " + options.link + ")"));
  if (printed) simulator.run();

  link.reset();
  ::close(slave);
  ::close(master);
  return 0;
}
