// catdeck-hub: one radio, many programs. Owns the radio's CAT port and serves it to programs
// that speak raw CAT (on virtual ports) and to programs that speak the network protocol of
// Hamlib's rig daemon, one exchange on the radio's line at a time.

#include "catdeck/version.hpp"
#include "protocol/radio_models.hpp"
#include "serial/serial_link.hpp"
#include "serial/stop_signals.hpp"
#include "tools/hub/hub_server.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kExitUsage = 2;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "catdeck-hub: %s\n", message.c_str());
  return code;
}

std::optional<long> number(const QString& text, long least, long most) {
  bool ok = false;
  const long value = text.toLong(&ok);
  if (!ok || value < least || value > most) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("catdeck-hub");
  QCoreApplication::setApplicationVersion(CATDECK_VERSION);

  const std::string defaultLink = catdeck::hub::default_link(std::getenv("XDG_RUNTIME_DIR"));
  const catdeck::hub::ServerOptions defaults;
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Shares one FT-857/897/817/818 between programs. CAT programs open a virtual port (a "
      "pseudo-terminal at the link's path) as if it were the radio's; digital-mode and logging "
      "programs connect with the rig daemon's network protocol (Hamlib NET rigctl). Network "
      "clients are accepted on loopback (127.0.0.1) only; another address needs --allow-remote, "
      "since any host that reaches it can key the transmitter. One line is printed for each client "
      "coming and going, each fault and each "
      "recovery. Runs until interrupted.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption radioOption("radio", "The radio's serial port (required).", "port");
  const QCommandLineOption baudOption("baud", "Rate set in the radio's CAT menu.", "rate",
                                      QString::number(defaults.baud));
  const QString defaultModel = QString::fromUtf8(catdeck::model_info(defaults.hub.model).number);
  const QCommandLineOption modelOption(
      "model",
      QString::fromStdString("The radio: " + catdeck::model_numbers(", ", " or ")) + " (default " +
          defaultModel + ").",
      QString::fromStdString(catdeck::model_numbers("|", "|")), defaultModel);
  const QCommandLineOption linkOption(
      "link",
      QString::fromStdString(
          "A virtual CAT port linked at <path>; repeat for more. Default: " + defaultLink + "."),
      "path");
  const QCommandLineOption listenOption(
      "listen", "Network clients on [ADDR:]PORT; a port alone is on 127.0.0.1.", "[addr:]port",
      QString::number(defaults.listen.port));
  const QCommandLineOption allowRemoteOption(
      "allow-remote",
      "Let --listen name an address other than loopback: any host that reaches it can key the "
      "transmitter.");
  const QCommandLineOption jsonOption("json", "Print one JSON object per line instead of text.");
  const QCommandLineOption txLimitOption(
      "tx-limit", "Unkey a transmitter keyed over CAT for longer than this; 0: no limit.",
      "seconds", QString::number(defaults.hub.txLimitMs / 1000));
  const QCommandLineOption timeoutOption(
      "timeout", "How long the radio may take to answer; network clients get RPRT -5 then.", "ms",
      QString::number(defaults.hub.timeoutMs));
  const QCommandLineOption cacheOption(
      "cache",
      "How long an answer serves the same read again, while nothing that may change it was "
      "set; 0: never.",
      "ms", QString::number(defaults.hub.cacheMs));
  parser.addOptions({radioOption, baudOption, modelOption, linkOption, listenOption,
                     allowRemoteOption, jsonOption, txLimitOption, timeoutOption, cacheOption});
  if (!parser.parse(QCoreApplication::arguments()))
    return fail(kExitUsage, parser.errorText().toStdString());
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty())
    return fail(kExitUsage,
                "unexpected argument: " + parser.positionalArguments().first().toStdString());

  catdeck::hub::ServerOptions options;
  options.radio = parser.value(radioOption).toStdString();
  if (options.radio.empty()) return fail(kExitUsage, "no radio port given (--radio PORT)");
  const std::string rate = parser.value(baudOption).toStdString();
  const auto baud = catdeck::parse_baud_rate(rate);
  if (!baud)
    return fail(kExitUsage, std::string(catdeck::status::kInvalidBaudRate) + ": '" + rate + "'");
  options.baud = *baud;
  const auto model = catdeck::parse_model(parser.value(modelOption).toStdString());
  if (!model) return fail(kExitUsage, "--model is " + catdeck::model_numbers(", ", " or "));
  options.hub.model = *model;
  for (const QString& link : parser.values(linkOption)) options.links.push_back(link.toStdString());
  if (options.links.empty()) options.links.push_back(defaultLink);
  const auto listen = catdeck::hub::parse_listen(parser.value(listenOption).toStdString());
  if (!listen) return fail(kExitUsage, "--listen is [ADDR:]PORT");
  options.listen = *listen;
  options.allowRemote = parser.isSet(allowRemoteOption);
  const QHostAddress listenHost(QString::fromStdString(options.listen.host));
  if (!listenHost.isNull() && !listenHost.isLoopback() && !options.allowRemote)
    return fail(kExitUsage,
                "refusing to listen on " + options.listen.host +
                    ": any host that reaches it could key the transmitter. Use an SSH tunnel "
                    "instead (see the README, \"From another computer\"), or give --allow-remote "
                    "if that is meant");
  options.json = parser.isSet(jsonOption);
  const auto txLimit = number(parser.value(txLimitOption), 0, 24 * 3600);
  if (!txLimit) return fail(kExitUsage, "--tx-limit is a number of seconds, 0 for none");
  options.hub.txLimitMs = *txLimit * 1000;
  const auto timeout = number(parser.value(timeoutOption), 10, 60'000);
  if (!timeout) return fail(kExitUsage, "--timeout is a number of milliseconds (10 to 60000)");
  options.hub.timeoutMs = *timeout;
  const auto cache = number(parser.value(cacheOption), 0, 60'000);
  if (!cache) return fail(kExitUsage, "--cache is a number of milliseconds (0 to 60000)");
  options.hub.cacheMs = *cache;

  const int stopSignals = catdeck::catch_stop_signals();
  if (stopSignals < 0) return fail(1, "cannot make the signal pipe");
  ::signal(SIGPIPE, SIG_IGN);
  QSocketNotifier interrupted(stopSignals, QSocketNotifier::Read);
  QObject::connect(&interrupted, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  catdeck::hub::HubServer server(options);
  const std::string error = server.start();
  if (!error.empty()) return fail(1, error);
  const int status = app.exec();
  server.stop();
  return status;
}
