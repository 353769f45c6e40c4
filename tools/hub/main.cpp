// catdeck-hub: one radio, many programs. Owns the radio's CAT port and serves it to programs
// that speak raw CAT (on virtual ports) and to network programs through its faces (faces.hpp:
// Hamlib's rig daemon protocol, flrig's XML-RPC), one exchange on the radio's line at a time.

#include "catdeck/version.hpp"
#include "protocol/radio_models.hpp"
#include "serial/stop_signals.hpp"
#include "tools/hub/hub_server.hpp"
#include "tools/hub/settings_file.hpp"
#include "tools/hub/web_password.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr int kExitUsage = 2;

// The faces for the help: "the rig daemon's (--listen), flrig's (--flrig-listen)".
QString face_list() {
  QString list;
  for (const catdeck::hub::Face& face : catdeck::hub::kFaces)
    list += QString(list.isEmpty() ? "" : ", ") +
            QString::fromUtf8(face.name.data(), static_cast<qsizetype>(face.name.size())) + " (--" +
            QString::fromUtf8(face.option.data(), static_cast<qsizetype>(face.option.size())) + ")";
  return list;
}

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "catdeck-hub: %s\n", message.c_str());
  return code;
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
      "Shares one " + QString::fromStdString(catdeck::model_names(", ", " or ")) +
      " between programs. CAT programs open a virtual port (a "
      "pseudo-terminal at the link's path) as if it were the radio's; digital-mode, logging and "
      "satellite programs connect over the network, each face on its port: " +
      face_list() +
      ". Network clients are accepted on loopback (127.0.0.1) only; another address needs "
      "--allow-remote, since any host that reaches it can key the transmitter. One line is printed "
      "for each client coming and going, each fault and each recovery. A radio port that is not "
      "there yet is waited for, as one that goes away. Runs until interrupted.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption configOption(
      "config",
      "Read the settings from <file>, a regular file of at most 64 KiB: one `name = value` line "
      "for each option, named like the long options (link repeated for more ports, allow-remote "
      "and json yes or no); `#` at the start of a line or after a space starts a comment. "
      "Options on the command line win over the file's.",
      "file");
  const QCommandLineOption radioOption(
      "radio", "The radio's serial port (required, here or in the settings file).", "port");
  const QCommandLineOption baudOption(
      "baud",
      QString::fromStdString(
          "The rate set in the radio's CAT menu: " + catdeck::hub::cat_rates(", ", " or ") +
          " (default " + std::to_string(defaults.baud) + ")."),
      QString::fromStdString(catdeck::hub::cat_rates("|", "|")), QString::number(defaults.baud));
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
  // One option for each network face, from its row.
  std::vector<QCommandLineOption> faceOptions;
  std::string faceNames;
  for (const catdeck::hub::Face& face : catdeck::hub::kFaces) {
    faceOptions.emplace_back(
        QString::fromUtf8(face.option.data(), static_cast<qsizetype>(face.option.size())),
        QString::fromUtf8(face.help.data(), static_cast<qsizetype>(face.help.size())) +
            " A port alone is on 127.0.0.1. Left unset while another program holds the default "
            "port, the hub serves without them.",
        face.canBeOff ? "[addr:]port|none" : "[addr:]port", QString::number(face.port));
    faceNames += (faceNames.empty() ? "--" : " and --") + std::string(face.option);
  }
  const QCommandLineOption allowRemoteOption(
      "allow-remote",
      QString::fromStdString(
          "Let " + faceNames +
          " name an address other than loopback: any host that reaches it can "
          "key the transmitter. The web face there needs a password "
          "(--set-web-password) and TLS (--web-cert, --web-key, PEM files) as well."));
  const QCommandLineOption webCertOption(
      "web-cert",
      "The web face's TLS certificate, a PEM file (intermediate certificates after it): with "
      "--web-key it serves HTTPS only. Needed, with a password, on an address other than "
      "loopback.",
      "file");
  const QCommandLineOption webKeyOption("web-key",
                                        "The private key of --web-cert, a PEM file without a "
                                        "passphrase, readable by the hub's user only.",
                                        "file");
  const QCommandLineOption setPasswordOption(
      "set-web-password",
      "Read the web face's password twice from the terminal, and write its salted hash to the "
      "settings file (--config, else ~/.config/catdeck/hub.conf, the user unit's), then exit. "
      "With a password set, the web face asks for it on every address.");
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
  // The options the settings file may give as well, in the order of setting_names().
  std::vector<const QCommandLineOption*> settings = {&radioOption, &baudOption, &modelOption,
                                                     &linkOption};
  for (const QCommandLineOption& option : faceOptions) settings.push_back(&option);
  for (const QCommandLineOption* option :
       {&allowRemoteOption, &jsonOption, &txLimitOption, &timeoutOption, &cacheOption,
        &webCertOption, &webKeyOption})
    settings.push_back(option);
  parser.addOption(configOption);
  parser.addOption(setPasswordOption);
  for (const QCommandLineOption* option : settings) parser.addOption(*option);
  if (!parser.parse(QCoreApplication::arguments()))
    return fail(kExitUsage, parser.errorText().toStdString());
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty())
    return fail(kExitUsage,
                "unexpected argument: " + parser.positionalArguments().first().toStdString());

  if (parser.isSet(setPasswordOption))
    return catdeck::hub::set_web_password(
        parser.isSet(configOption) ? parser.value(configOption).toStdString()
                                   : catdeck::hub::default_settings_path(
                                         std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));

  catdeck::hub::ServerOptions options;
  if (parser.isSet(configOption)) {
    const std::string path = parser.value(configOption).toStdString();
    std::string text;
    std::string error = catdeck::hub::read_settings_file(path, text);
    if (error.empty()) error = catdeck::hub::read_settings(text, path, options);
    if (!error.empty()) return fail(kExitUsage, error);
  }
  // What the command line gives wins over the file; its links replace the file's.
  if (parser.isSet(linkOption)) options.links.clear();
  for (const QCommandLineOption* option : settings) {
    if (!parser.isSet(*option)) continue;
    const std::string name = option->names().first().toStdString();
    const QStringList values =
        option->valueName().isEmpty() ? QStringList{"yes"} : parser.values(*option);
    for (const QString& value : values) {
      const std::string wrong = catdeck::hub::set_option(options, name, value.toStdString());
      if (!wrong.empty())
        return fail(kExitUsage, "--" + name + " " + wrong + ", not '" + value.toStdString() + "'");
    }
  }
  if (options.radio.empty())
    return fail(kExitUsage, "no radio port given (--radio PORT, or radio in the settings file)");
  if (options.links.empty()) options.links.push_back(defaultLink);
  for (const catdeck::hub::FaceListen& face : options.faces) {
    if (!face.at) continue;
    const std::string& host = face.at->host;
    const QHostAddress address(QString::fromStdString(host));
    if (!address.isNull() && !address.isLoopback() && !options.allowRemote)
      return fail(kExitUsage,
                  "refusing to listen on " + host +
                      ": any host that reaches it could key the transmitter. Use an SSH tunnel "
                      "instead (see the README, \"From another computer\"), or give --allow-remote "
                      "(allow-remote = yes in the settings file) if that is meant");
  }
  if (const std::string refused = catdeck::hub::web_face_refusal(options); !refused.empty())
    return fail(kExitUsage, refused);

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
