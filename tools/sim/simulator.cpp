#include "tools/sim/simulator.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/hex.hpp"
#include "text/json.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace catdeck::sim {
namespace {

constexpr std::size_t kGarbageLine = 16;
constexpr Micros kQuiet = std::chrono::milliseconds(kFrameGapMs);

// One line on standard output; false once nobody reads it any more.
bool printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

Simulator::Simulator(const Options& options, PseudoTerminal& port, int stopSignals)
    : options_(options),
      master_(port.master()),
      slave_(port.slave()),
      stopSignals_(stopSignals),
      port_(port),
      radio_(options.radio),
      radioLine_(radio_line(options.baud)),
      pacer_(options.baud, options.realTime ? options.processing : Micros(0)) {}

Simulator::~Simulator() = default;

// Until a signal, or until standard output goes away.
void Simulator::run() {
  for (;;) {
    pollfd fds[4] = {{stopSignals_, POLLIN, 0},
                     {STDOUT_FILENO, 0, 0},
                     {port_.watch(), POLLIN, 0},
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

Micros Simulator::clock() const {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
}

// Until the next thing due: a paced answer byte, a partial frame's drop, a stale answer.
int Simulator::timeoutMs() const {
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

void Simulator::print(const RadioEvent& event) {
  printText(options_.json ? to_json(event) : event.text);
}
bool Simulator::printText(const std::string& line) {
  if (outputOk_) outputOk_ = printLine(line);
  return outputOk_;
}

void Simulator::onOpenOrClose() {
  for (const PseudoTerminal::Holder holder : port_.takeOpensAndCloses()) {
    if (holder == PseudoTerminal::Holder::Opened) {
      ++holders_;
      dropUnread("a new sender opened the port");
    } else if (holders_ > 0 && --holders_ == 0) {
      dropUnread("the last sender closed the port");
    }
  }
}

// Drops the answers nobody will read, written or still to be written.
void Simulator::dropUnread(const char* reason) {
  const std::size_t count = unreadBytes() + scheduled_.size();
  ::tcflush(slave_, TCIFLUSH);
  scheduled_.clear();
  unread_.clear();
  if (count > 0) reportUnread(count, reason);
}

void Simulator::reportUnread(std::size_t count, const char* reason) {
  if (options_.json)
    printText(JsonObject()
                  .text("event", "unread")
                  .number("bytes", static_cast<std::int64_t>(count))
                  .text("reason", reason)
                  .str());
  else
    printText("UNREAD " + std::to_string(count) + " answer bytes dropped: " + reason);
}

std::size_t Simulator::unreadBytes() const {
  int count = 0;
  return ::ioctl(slave_, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

void Simulator::checkUnread(Micros now) {
  const auto deadline = unread_.deadline();
  if (!deadline || now < *deadline) return;
  const std::size_t count = unreadBytes();
  if (!unread_.stale(count, now)) return;
  ::tcflush(slave_, TCIFLUSH);
  reportUnread(count, "waited longer than any client would");
}

void Simulator::onBytes() {
  std::uint8_t buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return;
  const auto size = static_cast<std::size_t>(n);
  const Micros now = clock();

  termios t{};
  ::tcgetattr(slave_, &t);
  const LineSettings line = line_settings(t);
  const std::string why = mismatch(line, radioLine_);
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
void Simulator::reportLine(const LineSettings& line, const std::string& why) {
  flushGarbage();
  if (reported_) dropUnread("the sender changed its line");
  reported_ = line;
  if (options_.json)
    printText(JsonObject()
                  .text("event", "line")
                  .text("settings", line.describe())
                  .flag("cat", line.isCat())
                  .text("radio", radioLine_.describe())
                  .flag("heard", why.empty())
                  .str());
  else
    printText("LINE " + line.describe() +
              (why.empty() ? "" : " (the radio's line is " + radioLine_.describe() + ")"));
  if (!why.empty())
    std::fprintf(stderr, "catdeck-sim: warning: the radio cannot hear this sender: %s\n",
                 why.c_str());
}

// What a sender at another rate or format sends reaches the radio as garbage: shown a line at
// a time, when the sender pauses or the line fills.
void Simulator::noteGarbage(const std::uint8_t* bytes, std::size_t size, const std::string& why,
                            Micros now) {
  if (why != garbageWhy_) flushGarbage();
  garbage_.insert(garbage_.end(), bytes, bytes + size);
  garbageWhy_ = why;
  garbageLast_ = now;
  if (garbage_.size() >= kGarbageLine) flushGarbage();
}
void Simulator::flushGarbage() {
  if (garbage_.empty()) return;
  const std::string bytes = format_bytes(garbage_.data(), garbage_.size());
  if (options_.json)
    printText(JsonObject()
                  .text("event", "not_heard")
                  .text("bytes", bytes)
                  .text("reason", garbageWhy_)
                  .str());
  else
    printText("NOT HEARD " + bytes + ": " + garbageWhy_);
  garbage_.clear();
}

// Prints the event and schedules its answer for when the radio would send it.
void Simulator::take(const RadioEvent& event, Micros received) {
  print(event);
  if (event.kind != RadioEvent::Kind::Frame) return;
  const std::vector<Micros> times = pacer_.answer(received, event.answer.size());
  for (std::size_t i = 0; i < times.size(); ++i) scheduled_.push_back({times[i], event.answer[i]});
}

void Simulator::writeDue(Micros now) {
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

}  // namespace catdeck::sim
