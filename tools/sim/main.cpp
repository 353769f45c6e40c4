// catdeck-sim: a virtual radio of any model of kModels on a pseudo-terminal, for CAT programs
// without a radio.

#include "catdeck/version.hpp"
#include "serial/pseudo_terminal.hpp"
#include "serial/stop_signals.hpp"
#include "text/json.hpp"
#include "tools/sim/options.hpp"
#include "tools/sim/simulator.hpp"

#include <QCoreApplication>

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

  std::string error;
  const auto pty = catdeck::PseudoTerminal::open(static_cast<std::int32_t>(options.baud), error);
  if (!pty) return fail(error);
  const std::string path = pty->device();

  const int stopSignals = catdeck::catch_stop_signals();
  if (stopSignals < 0)
    return fail(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<catdeck::Link> link;
  if (!options.link.empty()) {
    link = catdeck::Link::make(options.link, path, error);
    if (!link) return fail(error);
  }

  catdeck::sim::Simulator simulator(options, *pty, stopSignals);
  const std::string model = options.radio.model
                                ? std::string(catdeck::model_info(*options.radio.model).number)
                                : std::string("all");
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
  return 0;
}
