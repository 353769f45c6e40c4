#include "tools/sim/options.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace catdeck::sim {
namespace {

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "catdeck-sim: %s\n", message.c_str());
  std::exit(2);
}

// The value of `option` as a whole number in [low, high]; stops the program otherwise.
int number(const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high) {
  bool ok = false;
  const int value = parser.value(option).toInt(&ok);
  if (!ok || value < low || value > high) {
    usage("--" + option.names().first().toStdString() + " takes " + std::to_string(low) + " to " +
          std::to_string(high) + ", not '" + parser.value(option).toStdString() + "'");
  }
  return value;
}

// The radio's rates: "4800, 9600 or 38400".
std::string rateList(const char* between, const char* beforeLast) {
  std::string out;
  for (std::size_t i = 0; i < kCatRates.size(); ++i) {
    if (i > 0) out += i + 1 == kCatRates.size() ? beforeLast : between;
    out += std::to_string(kCatRates[i]);
  }
  return out;
}

// An option that takes a number, with `value` as its default and at the end of its help.
QCommandLineOption numberOption(const QString& name, const QString& help, const QString& valueName,
                                long long value) {
  return QCommandLineOption(name, help + QString(" (default %1).").arg(value), valueName,
                            QString::number(value));
}

}  // namespace

Options parse_options(const QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(
      "A virtual " + model_names(", ", " or ") +
      " on a pseudo-terminal. Give the printed path to a CAT program as its serial port; every "
      "frame it sends is decoded, one line each, and read commands are answered as the radio "
      "answers them. Runs until interrupted."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption link("link", "Also make a symbolic link to the port at <path>.", "path");
  const QCommandLineOption json("json", "Print one JSON object per line instead of text.");
  const QCommandLineOption ack("ack",
                               "Answer every command that is not a read with one byte (0x00, "
                               "0xF0 when refused), as newer FT-817s do.");
  const QCommandLineOption model("model",
                                 "Answer EEPROM reads as this model only (default: every model "
                                 "at once, whose maps agree where they share an address).",
                                 QString::fromStdString(model_numbers("|", "|")));
  // The defaults are those of Options and of the meters it carries.
  const Options defaults;
  const Meters& meterDefaults = defaults.radio.meters;
  const QCommandLineOption baud = numberOption(
      "baud", "The radio's CAT rate", QString::fromStdString(rateList("|", "|")), defaults.baud);
  const QCommandLineOption realTime(
      "real-time",
      "Answer as late as the radio does: after its processing time per command. Without it, "
      "answers take only their time on the line at the CAT rate.");
  const QCommandLineOption processing = numberOption(
      "processing-ms", "With --real-time, the radio's time per command", "ms",
      std::chrono::duration_cast<std::chrono::milliseconds>(defaults.processing).count());
  const QCommandLineOption sMeter =
      numberOption("s-meter", "S-meter while receiving: 0-9 S0-S9, 10-15 S9+10 to S9+60", "0-15",
                   meterDefaults.rx.sMeter);
  const QString squelchDefault = meterDefaults.rx.squelchClosed ? "closed" : "open";
  const QCommandLineOption squelch("squelch", "Squelch (default " + squelchDefault + ").",
                                   "open|closed", squelchDefault);
  const QCommandLineOption power =
      numberOption("power", "Power meter while transmitting", "0-15", meterDefaults.tx.power);
  const QCommandLineOption alc =
      numberOption("alc", "ALC meter while transmitting", "0-15", meterDefaults.tx.alc);
  const QCommandLineOption swr =
      numberOption("swr", "SWR meter while transmitting", "0-15", meterDefaults.tx.swr);
  parser.addOptions(
      {link, json, ack, model, baud, realTime, processing, sMeter, squelch, power, alc, swr});
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    usage("unexpected argument: " + parser.positionalArguments().first().toStdString());
  }

  Options options;
  options.link = parser.value(link).toStdString();
  options.json = parser.isSet(json);
  options.radio.ack = parser.isSet(ack);
  options.realTime = parser.isSet(realTime);
  options.processing = std::chrono::milliseconds(number(parser, processing, 0, 10000));
  if (parser.isSet(model)) {
    options.radio.model = parse_model(parser.value(model).toStdString());
    if (!options.radio.model)
      usage("--model takes " + model_numbers(", ", " or ") + ", not '" +
            parser.value(model).toStdString() + "'");
  }
  options.baud = number(parser, baud, 0, kCatRates.back());
  if (std::find(kCatRates.begin(), kCatRates.end(), options.baud) == kCatRates.end())
    usage("--baud takes " + rateList(", ", " or ") + ", not '" + parser.value(baud).toStdString() +
          "'");
  if (parser.value(squelch) != "open" && parser.value(squelch) != "closed") {
    usage("--squelch takes open or closed, not '" + parser.value(squelch).toStdString() + "'");
  }
  Meters& meters = options.radio.meters;
  meters.rx.sMeter = static_cast<std::uint8_t>(number(parser, sMeter, 0, 15));
  meters.rx.squelchClosed = parser.value(squelch) == "closed";
  meters.tx.power = static_cast<std::uint8_t>(number(parser, power, 0, 15));
  meters.tx.alc = static_cast<std::uint8_t>(number(parser, alc, 0, 15));
  meters.tx.swr = static_cast<std::uint8_t>(number(parser, swr, 0, 15));
  return options;
}

}  // namespace catdeck::sim
