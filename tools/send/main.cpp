// catdeck-send: CAT commands from the shell, one frame each, over one open of the port.

#include "catdeck/version.hpp"
#include "serial/qt_serial_port.hpp"
#include "serial/serial_link.hpp"
#include "tools/send/commands.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("catdeck-send");
  QCoreApplication::setApplicationVersion(CATDECK_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Sends CAT commands to an FT-857 or FT-817, one frame per command, in the order given.\n"
      "Commands: freq VALUE [khz|hz] (kHz when no unit is given), mode lsb|usb|cw|fm|dig, lock,\n"
      "unlock, vfo, split on, split off.\n"
      "Exit status: 0 when everything was sent, 1 for a port or write failure, 2 for a usage or\n"
      "input error (nothing is sent then).");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption portOption({"p", "port"}, "Serial port, e.g. ttyUSB0 or /dev/ttyUSB0.",
                                      "port");
  const QCommandLineOption baudOption({"b", "baud"}, "Rate set in the radio's CAT menu.", "rate",
                                      "4800");
  const QCommandLineOption listOption({"l", "list"}, "List the serial ports and exit.");
  parser.addOptions({portOption, baudOption, listOption});
  parser.addPositionalArgument("command", "Commands to send.", "COMMAND...");
  if (!parser.parse(QCoreApplication::arguments()))
    return fail(kExitUsage, parser.errorText().toStdString());
  if (parser.isSet("help")) parser.showHelp(kExitSent);
  if (parser.isSet("version")) parser.showVersion();

  catdeck::SerialLink link(std::make_unique<catdeck::QtSerialPort>());
  if (parser.isSet(listOption)) {
    for (const std::string& name : link.listPorts()) std::printf("%s\n", name.c_str());
    return kExitSent;
  }

  // Everything is checked before the port is opened: a typo sends nothing.
  std::vector<std::string> words;
  for (const QString& word : parser.positionalArguments()) words.push_back(word.toStdString());
  if (words.empty()) return fail(kExitUsage, "no command given (see --help)");
  const std::string port = parser.value(portOption).toStdString();
  if (port.empty()) return fail(kExitUsage, "no port given (--port PORT; --list shows them)");
  const std::string rate = parser.value(baudOption).toStdString();
  if (!catdeck::parse_baud_rate(rate))
    return fail(kExitUsage, std::string(catdeck::status::kInvalidBaudRate) + ": '" + rate + "'");
  const catdeck::send::ParsedCommands commands = catdeck::send::parse_commands(words);
  if (!commands.error.empty()) return fail(kExitUsage, commands.error);

  const catdeck::Outcome opened = link.open(port, rate);
  if (!link.isOpen()) return fail(kExitPortFailure, opened.status.value_or("port not opened"));
  for (const catdeck::CatFrame& frame : commands.frames) {
    const catdeck::Outcome sent = link.send(frame);
    if (sent.status) return fail(kExitPortFailure, *sent.status);
  }
  return kExitSent;
}
