// catdeck-sim: a virtual FT-857/FT-817 on a pseudo-terminal, for CAT programs without a radio.

#include "catdeck/version.hpp"
#include "serial/stop_signals.hpp"
#include "serial/termios_rates.hpp"
#include "tools/sim/line_settings.hpp"
#include "tools/sim/link.hpp"
#include "tools/sim/pacing.hpp"
#include "tools/sim/virtual_radio.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace {

using catdeck::sim::Micros;
using catdeck::sim::RadioEvent;

void fail(const std::string& message) {
  std::fprintf(stderr, "catdeck-sim: %s\n", message.c_str());
}

// One line on standard output; false once nobody reads it any more.
bool printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

struct Options {
  catdeck::sim::RadioOptions radio;
  long baud = 4800;
  bool json = false;
  bool realTime = false;
  Micros processing = catdeck::sim::kProcessingTime;
  std::string link;
};

// The value of `option` as a whole number in [low, high]; stops the program otherwise.
int number(const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high) {
  bool ok = false;
  const int value = parser.value(option).toInt(&ok);
  if (!ok || value < low || value > high) {
    fail("--" + option.names().first().toStdString() + " takes " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + parser.value(option).toStdString() + "'");
    std::exit(2);
  }
  return value;
}

// An option that takes a number, with `value` as its default and at the end of its help.
QCommandLineOption numberOption(const QString& name, const QString& help, const QString& valueName,
                                long long value) {
  return QCommandLineOption(name, help + QString(" (default %1).").arg(value), valueName,
                            QString::number(value));
}

Options parseOptions(const QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A virtual FT-857/FT-817 on a pseudo-terminal. Give the printed path to a CAT program as "
      "its serial port; every frame it sends is decoded, one line each, and read commands are "
      "answered as the radio answers them. Runs until interrupted.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption link("link", "Also make a symbolic link to the port at <path>.", "path");
  const QCommandLineOption json("json", "Print one JSON object per line instead of text.");
  const QCommandLineOption ack("ack",
                               "Answer every command that is not a read with one byte (0x00, "
                               "0xF0 when refused), as newer FT-817s do.");
  const QCommandLineOption model("model",
                                 "Answer EEPROM reads as this model only (default: both, whose "
                                 "addresses do not collide).",
                                 "857|817");
  // The defaults are those of Options and of the meters it carries.
  const Options defaults;
  const catdeck::sim::Meters& meterDefaults = defaults.radio.meters;
  const QCommandLineOption baud =
      numberOption("baud", "The radio's CAT rate", "4800|9600|38400", defaults.baud);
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
    fail("unexpected argument: " + parser.positionalArguments().first().toStdString());
    std::exit(2);
  }

  Options options;
  options.link = parser.value(link).toStdString();
  options.json = parser.isSet(json);
  options.radio.ack = parser.isSet(ack);
  options.realTime = parser.isSet(realTime);
  options.processing = std::chrono::milliseconds(number(parser, processing, 0, 10000));
  if (parser.isSet(model)) {
    const QString value = parser.value(model);
    if (value != "857" && value != "817") {
      fail("--model takes 857 or 817, not '" + value.toStdString() + "'");
      std::exit(2);
    }
    options.radio.model = value == "817" ? catdeck::RadioModel::Ft817 : catdeck::RadioModel::Ft857;
  }
  options.baud = number(parser, baud, 0, 38400);
  if (options.baud != 4800 && options.baud != 9600 && options.baud != 38400) {
    fail("--baud takes 4800, 9600 or 38400, not '" + parser.value(baud).toStdString() + "'");
    std::exit(2);
  }
  if (parser.value(squelch) != "open" && parser.value(squelch) != "closed") {
    fail("--squelch takes open or closed, not '" + parser.value(squelch).toStdString() + "'");
    std::exit(2);
  }
  catdeck::sim::Meters& meters = options.radio.meters;
  meters.rx.sMeter = static_cast<std::uint8_t>(number(parser, sMeter, 0, 15));
  meters.rx.squelchClosed = parser.value(squelch) == "closed";
  meters.tx.power = static_cast<std::uint8_t>(number(parser, power, 0, 15));
  meters.tx.alc = static_cast<std::uint8_t>(number(parser, alc, 0, 15));
  meters.tx.swr = static_cast<std::uint8_t>(number(parser, swr, 0, 15));
  return options;
}

// The radio behind the pseudo-terminal: reads what senders write, answers them, and prints.
class Simulator {
 public:
  Simulator(const Options& options, int master, int slave, int stopSignals)
      : options_(options),
        master_(master),
        slave_(slave),
        stopSignals_(stopSignals),
        radio_(options.radio),
        radioLine_(catdeck::sim::radio_line(options.baud)),
        pacer_(options.baud, options.realTime ? options.processing : Micros(0)) {}

  // Watches who opens the port, so that a new sender never gets answers meant for another.
  void watchOpens(const std::string& path) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 && ::inotify_add_watch(inotify_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(inotify_);
      inotify_ = -1;
    }
  }

  // Until a signal, or until standard output goes away.
  void run() {
    for (;;) {
      pollfd fds[4] = {{stopSignals_, POLLIN, 0},
                       {STDOUT_FILENO, 0, 0},
                       {inotify_, POLLIN, 0},
                       {master_, POLLIN, 0}};
      if (::poll(fds, 4, timeoutMs()) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents & POLLIN) return;
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      // Opens first: the bytes of a sender that just opened come after its open.
      if (fds[2].revents & POLLIN) onOpenOrClose();
      if (fds[3].revents & POLLIN) onBytes();
      const Micros now = clock();
      writeDue(now);
      if (auto dropped = radio_.expire(now)) print(*dropped);
      if (!garbage_.empty() && now - garbageLast_ > kQuiet) flushGarbage();
      checkUnread(now);
      if (!outputOk_) return;
    }
  }

 private:
  Micros clock() const {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
  }

  // Until the next thing due: a paced answer byte, a partial frame's drop, a stale answer.
  int timeoutMs() const {
    std::optional<Micros> next = radio_.partialDeadline();
    if (next) *next += std::chrono::milliseconds(1);
    auto consider = [&next](std::optional<Micros> t) {
      if (t && (!next || *t < *next)) next = t;
    };
    if (!scheduled_.empty()) consider(scheduled_.front().at);
    if (!garbage_.empty()) consider(garbageLast_ + kQuiet + std::chrono::milliseconds(1));
    consider(unread_.deadline());
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - clock()).count();
    return wait < 0 ? 0 : static_cast<int>(wait);
  }

  void print(const RadioEvent& event) {
    printText(options_.json ? catdeck::sim::to_json(event) : event.text);
  }
  void printText(const std::string& line) {
    if (outputOk_) outputOk_ = printLine(line);
  }

  void onOpenOrClose() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_OPEN) {
          ++holders_;
          dropUnread("a new sender opened the port");
        } else if (event->mask & IN_CLOSE && holders_ > 0 && --holders_ == 0) {
          dropUnread("the last sender closed the port");
        }
      }
    }
  }

  // Drops the answers nobody will read, written or still to be written.
  void dropUnread(const char* reason) {
    const std::size_t count = unreadBytes() + scheduled_.size();
    ::tcflush(slave_, TCIFLUSH);
    scheduled_.clear();
    unread_.clear();
    if (count > 0) reportUnread(count, reason);
  }

  void reportUnread(std::size_t count, const char* reason) {
    if (options_.json)
      printText("{\"event\":\"unread\",\"bytes\":" + std::to_string(count) +
                ",\"reason\":" + catdeck::sim::json_string(reason) + "}");
    else
      printText("UNREAD " + std::to_string(count) + " answer bytes dropped: " + reason);
  }

  std::size_t unreadBytes() const {
    int count = 0;
    return ::ioctl(slave_, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count)
                                                               : 0;
  }

  void checkUnread(Micros now) {
    const auto deadline = unread_.deadline();
    if (!deadline || now < *deadline) return;
    const std::size_t count = unreadBytes();
    if (!unread_.stale(count, now)) return;
    ::tcflush(slave_, TCIFLUSH);
    reportUnread(count, "waited longer than any client would");
  }

  void onBytes() {
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto size = static_cast<std::size_t>(n);
    const Micros now = clock();

    termios t{};
    ::tcgetattr(slave_, &t);
    const catdeck::sim::LineSettings line = catdeck::sim::line_settings(t);
    const std::string why = catdeck::sim::mismatch(line, radioLine_);
    if (!reported_ || !(*reported_ == line)) reportLine(line, why);
    if (!why.empty()) {
      noteGarbage(buffer, size, why, now);
      return;
    }
    flushGarbage();

    // Each byte takes its time on the line: the radio has the frame when its last byte is in.
    for (std::size_t i = 0; i < size; ++i) {
      const Micros arrived = pacer_.arrive(now);
      for (const RadioEvent& event : radio_.feed(buffer + i, 1, arrived)) take(event, arrived);
    }
  }

  // A sender's line, when it first sends or changes it.
  void reportLine(const catdeck::sim::LineSettings& line, const std::string& why) {
    flushGarbage();
    if (reported_) dropUnread("the sender changed its line");
    reported_ = line;
    if (options_.json)
      printText("{\"event\":\"line\",\"settings\":\"" + line.describe() +
                "\",\"cat\":" + (line.isCat() ? "true" : "false") + ",\"radio\":\"" +
                radioLine_.describe() + "\",\"heard\":" + (why.empty() ? "true" : "false") + "}");
    else
      printText("LINE " + line.describe() +
                (why.empty() ? "" : " (the radio's line is " + radioLine_.describe() + ")"));
    if (!why.empty()) fail("warning: the radio cannot hear this sender: " + why);
  }

  // What a sender at another rate or format sends reaches the radio as garbage: shown a line at
  // a time, when the sender pauses or the line fills.
  void noteGarbage(const std::uint8_t* bytes, std::size_t size, const std::string& why,
                   Micros now) {
    if (why != garbageWhy_) flushGarbage();
    garbage_.insert(garbage_.end(), bytes, bytes + size);
    garbageWhy_ = why;
    garbageLast_ = now;
    if (garbage_.size() >= kGarbageLine) flushGarbage();
  }
  void flushGarbage() {
    if (garbage_.empty()) return;
    const std::string bytes = catdeck::sim::format_bytes(garbage_.data(), garbage_.size());
    if (options_.json)
      printText("{\"event\":\"not_heard\",\"bytes\":\"" + bytes +
                "\",\"reason\":" + catdeck::sim::json_string(garbageWhy_) + "}");
    else
      printText("NOT HEARD " + bytes + ": " + garbageWhy_);
    garbage_.clear();
  }

  // Prints the event and schedules its answer for when the radio would send it.
  void take(const RadioEvent& event, Micros received) {
    print(event);
    if (event.kind != RadioEvent::Kind::Frame) return;
    const std::vector<Micros> times = pacer_.answer(received, event.answer.size());
    for (std::size_t i = 0; i < times.size(); ++i)
      scheduled_.push_back({times[i], event.answer[i]});
  }

  void writeDue(Micros now) {
    std::uint8_t due[256];
    std::size_t count = 0;
    while (!scheduled_.empty() && scheduled_.front().at <= now && count < sizeof due) {
      due[count++] = scheduled_.front().byte;
      scheduled_.pop_front();
    }
    if (count == 0) return;
    // What the line cannot take is lost, as with a sender that stopped reading.
    const ssize_t written = ::write(master_, due, count);
    if (written > 0) unread_.written(static_cast<std::size_t>(written), now);
  }

  static constexpr std::size_t kGarbageLine = 16;
  static constexpr Micros kQuiet = std::chrono::milliseconds(catdeck::kFrameGapMs);

  struct Scheduled {
    Micros at;
    std::uint8_t byte;
  };

  const Options& options_;
  int master_;
  int slave_;
  int stopSignals_;
  int inotify_ = -1;
  int holders_ = 0;  // senders holding the port open, as far as the opens seen tell
  bool outputOk_ = true;
  catdeck::sim::VirtualRadio radio_;
  catdeck::sim::LineSettings radioLine_;
  catdeck::sim::Pacer pacer_;
  catdeck::sim::UnreadAnswers unread_;
  std::optional<catdeck::sim::LineSettings> reported_;
  std::deque<Scheduled> scheduled_;
  std::vector<std::uint8_t> garbage_;
  std::string garbageWhy_;
  Micros garbageLast_{};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("catdeck-sim");
  QCoreApplication::setApplicationVersion(CATDECK_VERSION);
  const Options options = parseOptions(app);

  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    return 1;
  }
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
  if (stopSignals < 0) {
    fail(std::string("cannot make the signal pipe: ") + std::strerror(errno));
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<catdeck::sim::Link> link;
  if (!options.link.empty()) {
    std::string error;
    link = catdeck::sim::Link::make(options.link, path, error);
    if (!link) {
      fail(error);
      return 1;
    }
  }

  Simulator simulator(options, master, slave, stopSignals);
  simulator.watchOpens(path);
  const std::string model = !options.radio.model                                 ? "both"
                            : *options.radio.model == catdeck::RadioModel::Ft817 ? "817"
                                                                                 : "857";
  const bool printed =
      options.json
          ? printLine("{\"event\":\"port\",\"path\":" + catdeck::sim::json_string(path) +
                      ",\"link\":" + catdeck::sim::json_string(options.link) + ",\"model\":\"" +
                      model + "\",\"baud\":" + std::to_string(options.baud) +
                      ",\"ack\":" + (options.radio.ack ? "true" : "false") +
                      ",\"real_time\":" + (options.realTime ? "true" : "false") + "}")
          : printLine("PORT " + path +
                      (options.link.empty() ? "" : " (link " + options.link + ")"));
  if (printed) simulator.run();

  link.reset();
  ::close(slave);
  ::close(master);
  return 0;
}
