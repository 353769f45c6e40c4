// What catdeck-hub costs: the time it adds to an exchange over the radio's own round trip, how
// three network clients polling together are served, the load fldigi's poll over the flrig face
// puts on the radio's line, a soak: the field's mix of programs for minutes, with the radio's port
// vanishing once and the radio silent once, a load: more clients than the line can serve, a
// flood, a byte-by-byte writer and a hub paused now and then, and an attack: half-sent bodies,
// a crowd of slow connections, a client resetting while keyed and a web page's requests on top
// of the load's clients; all against the virtual radio paced as the radio is (--real-time).
//
//   hub_bench                      everything, fldigi's poll for 20 s, the soak for 2 minutes,
//                                  the load for 90 s, the attack for 60 s
//   hub_bench --soak SECONDS       the soak for that long
//   hub_bench --soak-only [SECONDS]
//   hub_bench --flrig-poll [SECONDS]   only fldigi's poll, for that long (60 s)
//   hub_bench --load [SECONDS]     only the load, for that long (90 s unless given)
//   hub_bench --loopers N          the load with N clients looping F (50 unless given)
//   hub_bench --attack [SECONDS]   only the attack, for that long (60 s unless given)

#include "protocol/cat_frame.hpp"
#include "protocol/cat_vocabulary.hpp"
#include "support/hub_fixture.hpp"
#include "support/xmlrpc_client.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using catdeck::test::CatPort;
using catdeck::test::HubFixture;
using catdeck::test::NetClient;
using catdeck::test::XmlRpcClient;

constexpr int kExchanges = 300;
constexpr int kPollClients = 3;
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
constexpr auto kPollFor = std::chrono::seconds(10);

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// EEPROM reads at distinct addresses through the port at `path`, each timed from the write to
// the last byte of its answer: distinct, so that no answer can come from the hub's cache.
std::vector<double> exchanges(const QString& path, int firstAddress) {
  std::vector<double> samples;
  CatPort port(path);
  for (int i = 0; port.ok() && i < kExchanges; ++i) {
    const int address = firstAddress + i;
    const auto start = Clock::now();
    if (!port.write({static_cast<std::uint8_t>(address >> 8),
                     static_cast<std::uint8_t>(address & 0xFF), 0, 0, 0xBB}) ||
        port.read(2, 2000).size() < 2)
      break;
    samples.push_back(ms(Clock::now() - start));
  }
  return samples;
}

// One network client polling f m t v every period; the answer time of every request.
std::vector<double> poll(int port) {
  std::vector<double> samples;
  NetClient client(port);
  if (!client.ok()) return samples;
  const auto end = Clock::now() + kPollFor;
  const std::pair<const char*, int> requests[] = {{"f\n", 1}, {"m\n", 2}, {"t\n", 1}, {"v\n", 1}};
  for (auto next = Clock::now(); next < end; next += kPollPeriod) {
    std::this_thread::sleep_until(next);
    for (const auto& [request, lines] : requests) {
      const auto start = Clock::now();
      client.send(request);
      const std::string reply = client.readLines(lines);
      if (reply.find("RPRT") != std::string::npos) return {};  // an error: no figure
      samples.push_back(ms(Clock::now() - start));
    }
  }
  return samples;
}

struct Row {
  std::string what;
  double value;
  std::string unit;
  double target;      // at most; 0: reported only
  bool none = false;  // a count whose goal is none: the target 0 holds
};

void printRows(const std::vector<Row>& rows) {
  std::printf("\n%-60s %10s %-3s %8s  %s\n", "figure", "measured", "", "target", "met");
  for (const Row& row : rows) {
    char target[32] = "-";
    const bool goal = row.target > 0 || row.none;
    if (goal) std::snprintf(target, sizeof target, "<= %g", row.target);
    const char* met = row.value < -0.5          ? "no data"
                      : !goal                   ? "-"
                      : row.value <= row.target ? "yes"
                                                : "NO";
    std::printf("%-60s %10.2f %-3s %8s  %s\n", row.what.c_str(), row.value, row.unit.c_str(),
                target, met);
  }
}

// A line of the hub's output as people read it: the line, or with --json its text.
std::string reportText(const std::string& line) {
  if (line.empty() || line.front() != '{') return line;
  return QJsonDocument::fromJson(QByteArray::fromStdString(line))
      .object()["text"]
      .toString()
      .toStdString();
}

// The line's busy share the hub printed when it stopped: "radio line busy N ms of M ms (P %)".
double busyShare(catdeck::test::Lines& hubLines) {
  double busy = -1;
  for (const std::string& printed : hubLines.all()) {
    const std::string line = reportText(printed);
    if (line.rfind("radio line busy", 0) == 0 && line.find('(') != std::string::npos)
      busy = std::atof(line.c_str() + line.find('(') + 1);
  }
  return busy;
}

// ---- fldigi's poll over the flrig face ----

constexpr auto kFlrigPollPeriod = std::chrono::milliseconds(300);
constexpr auto kFlrigPollDefault = std::chrono::seconds(60);
constexpr auto kFlrigPollInFullRun = std::chrono::seconds(20);
// What fldigi's rig control "flrig" asks at every poll, in its order.
constexpr const char* kFldigiPoll[] = {"rig.get_mode",   "rig.get_bw",    "rig.get_vfo",
                                       "rig.get_smeter", "rig.get_notch", "rig.cwio_get_wpm"};

// How long a response that did not come in time is waited for once more before the next call, so
// that it is not taken for that call's.
constexpr int kLateResponseMs = 5000;

struct FldigiPolled {
  std::vector<double> times;        // of every call, answered or not
  int calls = 0, failed = 0;        // failed: without a value
  std::map<std::string, int> made;  // calls by method
  bool lost = false;                // a response never came: the connection was no longer in step
};

// One client on one kept-alive connection making fldigi's calls every period until `end`, each
// waiting for its answer.
FldigiPolled fldigiPoll(int port, Clock::time_point end) {
  FldigiPolled polled;
  XmlRpcClient client(port);
  for (auto next = Clock::now(); client.ok() && !polled.lost && next < end;
       next += kFlrigPollPeriod) {
    std::this_thread::sleep_until(next);
    for (const char* method : kFldigiPoll) {
      const auto start = Clock::now();
      const catdeck::test::XmlRpcOutcome outcome = client.call(method);
      polled.times.push_back(ms(Clock::now() - start));
      ++polled.calls;
      ++polled.made[method];
      if (outcome.value) continue;
      ++polled.failed;
      if (!outcome.fault && client.readResponse(kLateResponseMs).empty()) {
        polled.lost = true;
        break;
      }
    }
    next = std::max(next, Clock::now() - kFlrigPollPeriod);  // no catching up after a slow poll
  }
  return polled;
}

struct FlrigPollResult {
  std::vector<Row> rows;
  bool ok = false;  // every call answered with a value
};

// fldigi's poll alone; the answer times of every call, and the line's busy share once the hub
// stopped.
FlrigPollResult flrigPoll(std::chrono::seconds length) {
  FlrigPollResult result;
  HubFixture fixture;
  if (!fixture.start({}, {"--real-time"})) {
    std::printf("the virtual radio or the hub did not start\n");
    return result;
  }
  FldigiPolled polled = fldigiPoll(fixture.flrigPort(), Clock::now() + length);
  fixture.hub.terminate();
  fixture.hub.waitForFinished(5000);
  std::printf("fldigi's poll: %lld s, %d calls, %d without a value\n",
              static_cast<long long>(length.count()), polled.calls, polled.failed);
  result.ok = polled.calls > 0 && polled.failed == 0;
  std::vector<double>& times = polled.times;
  if (!result.ok) times.clear();  // a fault or no answer: no figure
  const std::string what = "fldigi's poll over flrig (6 calls / 300 ms): ";
  result.rows = {{what + "median answer", percentile(times, 0.5), "ms", 0},
                 {what + "p99 answer", percentile(times, 0.99), "ms", 0},
                 {what + "radio's line busy", busyShare(fixture.hubLines), "%", 0}};
  return result;
}

// ---- The soak ----

constexpr auto kSoakPollPeriod = std::chrono::milliseconds(100);
constexpr auto kBurstPeriod = std::chrono::seconds(2);
constexpr int kBurstFrames = 20;
constexpr auto kKeyPeriod = std::chrono::seconds(3);
// After a fault ends, how long its errors may still come back (a command waiting for its turn
// gives up after 2 s).
constexpr auto kFaultGrace = std::chrono::milliseconds(2500);
// The goal for the 99th percentile of the clients' answers; answers over it are listed.
constexpr double kSoakAnswerGoalMs = 400;

struct Answer {
  Clock::time_point asked;
  double ms;
  bool error;
  std::string line;
  std::string reply;
};

struct FaultWindow {
  Clock::time_point from, to;
  bool contains(Clock::time_point t) const { return t >= from && t <= to; }
};

// One request and its reply; an error is one `RPRT -N` line in place of the values.
Answer request(NetClient& client, const std::string& line, int lines) {
  const auto start = Clock::now();
  client.send(line);
  std::string reply = client.readLines(1, 5000);
  bool error = reply.empty() || reply.rfind("RPRT -", 0) == 0;
  if (!error && lines > 1) reply += client.readLines(lines - 1, 5000);
  if (std::count(reply.begin(), reply.end(), '\n') < (error ? 1 : lines)) error = true;
  return {start, ms(Clock::now() - start), error, line, reply};
}

// A digital-mode program's poll: v s f m t, every period.
std::vector<Answer> soakPoll(int port, Clock::time_point end) {
  std::vector<Answer> answers;
  NetClient client(port);
  const std::pair<const char*, int> requests[] = {
      {"v\n", 1}, {"s\n", 2}, {"f\n", 1}, {"m\n", 2}, {"t\n", 1}};
  for (auto next = Clock::now(); client.ok() && next < end; next += kSoakPollPeriod) {
    std::this_thread::sleep_until(next);
    for (const auto& [line, lines] : requests) answers.push_back(request(client, line, lines));
    next = std::max(next, Clock::now() - kSoakPollPeriod);  // no catching up after a slow poll
  }
  return answers;
}

// A program keying and unkeying: T 1, and T 0 half a period later.
std::vector<Answer> soakKey(int port, Clock::time_point end) {
  std::vector<Answer> answers;
  NetClient client(port);
  for (auto next = Clock::now(); client.ok() && next < end; next += kKeyPeriod) {
    std::this_thread::sleep_until(next);
    answers.push_back(request(client, "T 1\n", 1));
    std::this_thread::sleep_until(next + kKeyPeriod / 2);
    answers.push_back(request(client, "T 0\n", 1));
  }
  return answers;
}

// A CAT program's bursts on a virtual port: 20 clarifier offsets at once every period, each
// offset a number of its own, so that the radio's side tells every frame apart.
struct Burst {
  Clock::time_point at;
  std::vector<int> numbers;
};
std::vector<Burst> soakBursts(const QString& path, Clock::time_point end) {
  std::vector<Burst> bursts;
  CatPort port(path);
  int number = 0;
  for (auto next = Clock::now(); port.ok() && next < end; next += kBurstPeriod) {
    std::this_thread::sleep_until(next);
    Burst burst{Clock::now(), {}};
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < kBurstFrames; ++i, number = (number + 1) % 10000) {
      const auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
      bytes.insert(bytes.end(), {0, 0, bcd(number / 100), bcd(number % 100), 0xF5});
      burst.numbers.push_back(number);
    }
    if (!port.write(bytes)) break;
    bursts.push_back(std::move(burst));
  }
  return bursts;
}

struct SoakResult {
  std::vector<Row> rows;
  bool ok = false;
};

SoakResult soak(std::chrono::seconds length) {
  SoakResult result;
  const QStringList simArgs = {"--real-time"};
  HubFixture fixture;
  if (!fixture.start({}, simArgs)) {
    std::printf("the virtual radio or the hub did not start\n");
    return result;
  }
  std::printf("soak: %lld s, the radio's port vanishes at 1/3 and is silent for 2 s at 2/3\n",
              static_cast<long long>(length.count()));
  const auto start = Clock::now();
  const auto end = start + length;
  std::vector<Answer> polled[2], keyed;
  std::vector<Burst> bursts;
  std::vector<std::thread> threads;
  for (auto& answers : polled)
    threads.emplace_back([&, port = fixture.port()] { answers = soakPoll(port, end); });
  threads.emplace_back([&, port = fixture.port()] { keyed = soakKey(port, end); });
  threads.emplace_back([&] { bursts = soakBursts(fixture.catPort(0), end); });

  // The faults, from this thread (it owns the processes).
  std::vector<FaultWindow> faults;
  std::this_thread::sleep_until(start + length / 3);
  // Requests already on their way when a fault begins may fail with it too.
  FaultWindow vanished{Clock::now() - kFaultGrace, {}};
  fixture.stopSim();  // as a USB cable pulled
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!fixture.startSim(simArgs) || !fixture.hubLines.waitFor("radio port back", 5000)) {
    std::printf("the radio's port did not come back\n");
  }
  vanished.to = Clock::now() + kFaultGrace;
  faults.push_back(vanished);

  std::this_thread::sleep_until(start + 2 * length / 3);
  FaultWindow silent{Clock::now() - kFaultGrace, {}};
  ::kill(static_cast<pid_t>(fixture.sim.processId()), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::kill(static_cast<pid_t>(fixture.sim.processId()), SIGCONT);
  silent.to = Clock::now() + kFaultGrace;
  faults.push_back(silent);

  for (std::thread& t : threads) t.join();
  // What the hub accepted and still holds goes out: wait until the radio takes no more.
  const auto clarifierFrames = [&] {
    return std::count_if(fixture.simLines.all().begin(), fixture.simLines.all().end(),
                         [](const std::string& l) { return l.find("CLAR_OFFSET") != l.npos; });
  };
  for (auto last = clarifierFrames(), now = last;; last = now) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if ((now = clarifierFrames()) == last) break;
  }
  const double drainS = std::chrono::duration<double>(Clock::now() - end).count();
  fixture.hub.terminate();
  fixture.hub.waitForFinished(5000);
  auto inFault = [&](Clock::time_point t) {
    return std::any_of(faults.begin(), faults.end(),
                       [t](const FaultWindow& f) { return f.contains(t); });
  };

  // What reached the radio: the clarifier offsets in order, and anything garbled or dropped;
  // where the second virtual radio (after the port came back) began.
  std::vector<int> seen;
  std::size_t restartAt = 0;
  int garbled = 0;
  for (const std::string& line : fixture.simLines.all()) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    const QString event = o["event"].toString();
    if (event == "port") restartAt = seen.size();
    if (event == "dropped" || event == "not_heard") ++garbled;
    if (event != "frame") continue;
    const QString command = o["command"].toString();
    if (command == "UNKNOWN") ++garbled;
    if (command == "CLAR_OFFSET")
      seen.push_back(o["state"].toObject()["clarifier_offset_hz"].toInt() / 10);
  }
  // The hub keeps what it accepted while the port is gone; only the frame on the line when the
  // port went may be lost with it: in the order written, after the last one the first radio
  // took and before the first one the second took.
  const int lastBefore = restartAt > 0 ? seen[restartAt - 1] : -1;
  const int firstAfter = restartAt < seen.size() ? seen[restartAt] : 10000;
  std::set<int> seenSet(seen.begin(), seen.end());
  int sent = 0, lost = 0, lostInFault = 0;
  for (const Burst& burst : bursts)
    for (const int n : burst.numbers) {
      ++sent;
      if (seenSet.count(n)) continue;
      (n > lastBefore && n < firstAfter ? lostInFault : lost)++;
    }
  if (lostInFault > 1) {
    lost += lostInFault - 1;
    lostInFault = 1;
  }
  // Each burst's frames in the order written: a frame behind a later one of its burst.
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i] < seen[i - 1] && seen[i - 1] - seen[i] < kBurstFrames) ++garbled;

  for (const FaultWindow& fault : faults)
    std::printf("soak: a fault's window (with its grace) from %.0f to %.0f ms\n",
                ms(fault.from - start), ms(fault.to - start));
  int errors = 0, faultErrors = 0;
  auto add = [&](const std::string& who, const std::vector<Answer>& answers) {
    std::vector<double> times;
    for (const Answer& a : answers) {
      if (a.error && !inFault(a.asked))
        std::printf("soak: error outside the faults: %s -> %s at %.0f ms\n",
                    a.line.substr(0, a.line.size() - 1).c_str(),
                    a.reply.substr(0, a.reply.find('\n')).c_str(), ms(a.asked - start));
      if (a.error) (inFault(a.asked) ? faultErrors : errors)++;
      if (inFault(a.asked) || a.error) continue;
      times.push_back(a.ms);
      if (a.ms > kSoakAnswerGoalMs)
        std::printf("soak: slow answer outside the faults: %s took %.0f ms, asked at %.0f ms\n",
                    a.line.substr(0, a.line.size() - 1).c_str(), a.ms, ms(a.asked - start));
    }
    result.rows.push_back({"soak: " + who + ", median answer", percentile(times, 0.5), "ms", 0});
    result.rows.push_back(
        {"soak: " + who + ", p99 answer", percentile(times, 0.99), "ms", kSoakAnswerGoalMs});
  };
  add("poller 1 (v s f m t / 100 ms)", polled[0]);
  add("poller 2 (v s f m t / 100 ms)", polled[1]);
  add("keyer (T 1 / T 0 every 3 s)", keyed);
  const std::size_t requests = polled[0].size() + polled[1].size() + keyed.size();
  std::printf(
      "soak: %d frames in %zu bursts, %zu requests; %d frame on the line when the port "
      "vanished (allowed), %d error replies within the two faults; the last frames "
      "reached the radio %.0f s after the clients stopped\n",
      sent, bursts.size(), requests, lostInFault, faultErrors, drainS);
  result.rows.push_back({"soak: frames lost", static_cast<double>(lost), "", 0});
  result.rows.push_back(
      {"soak: frames merged or garbled at the radio", static_cast<double>(garbled), "", 0});
  result.rows.push_back(
      {"soak: error replies outside the two faults", static_cast<double>(errors), "", 0});
  result.rows.push_back({"soak: radio's line busy", busyShare(fixture.hubLines), "%", 0});
  result.ok = lost == 0 && garbled == 0 && errors == 0;
  return result;
}

// ---- The load mix ----
//
// The busiest the hub is asked to be: 50 network clients setting the frequency back to back, a
// keyer, one virtual port flooded with set frames, a program writing its frames a byte at a time
// on the other virtual port, and two light pollers, while the hub is paused for 300 ms every 2 s
// or so (SIGSTOP, SIGCONT), as a loaded desktop pauses it.

constexpr int kLoopers = 50;  // unless --loopers says otherwise
constexpr int kLightPollers = 2;
constexpr auto kLightPollPeriod = std::chrono::seconds(1);
constexpr auto kKeyHold = std::chrono::seconds(1);
constexpr auto kByteSpacing = std::chrono::milliseconds(5);
constexpr auto kPause = std::chrono::milliseconds(300);
constexpr int kPauseEveryMinMs = 1500;
constexpr int kPauseEveryMaxMs = 2500;
// After the clients stop: the drain is over once the radio has taken every frame the programs
// wrote, or no frame for this long, or at the limit.
// The limit is above the radio's time for all a flooding program can leave in its pseudo-terminal
// (about 20 KB before its writes block: 4000 frames, 300 s of the line).
constexpr auto kDrainQuiet = std::chrono::seconds(5);
constexpr auto kDrainLimit = std::chrono::seconds(330);
// A frame begun byte by byte is finished if the port takes its bytes within this long after the
// load's end; else the writer closes with it unfinished (not counted as written).
constexpr auto kFinishFrame = std::chrono::seconds(10);
constexpr double kPttOffGoalMs = 150;
constexpr double kLongestWaitGoalMs = 3000;
constexpr double kRssGoalMiB = 64;
constexpr double kOtherAnswerGoalMs = 1000;

using catdeck::CatFrame;
using FrameKey = std::uint64_t;  // a frame's five bytes, the first one highest

FrameKey frameKey(const CatFrame& frame) {
  FrameKey key = 0;
  for (const std::uint8_t b : frame.bytes) key = key << 8 | b;
  return key;
}

FrameKey commandKey(std::uint8_t opcode) { return frameKey(catdeck::command_frame(opcode)); }

std::string frameText(FrameKey key) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", static_cast<unsigned>(key >> 32),
                static_cast<unsigned>(key >> 24 & 0xFF), static_cast<unsigned>(key >> 16 & 0xFF),
                static_cast<unsigned>(key >> 8 & 0xFF), static_cast<unsigned>(key & 0xFF));
  return text;
}

std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

int msUntil(Clock::time_point t) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The virtual radio's frames as they come, each stamped with when the bench read its line: the
// radio prints a frame's line as soon as it has read the frame, and the bench reads the file as
// soon as it grows (inotify).
class RadioLog {
 public:
  struct Frame {
    Clock::time_point at;
    FrameKey key;
  };

  explicit RadioLog(const QString& path) : lines_(path) {
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0) ::inotify_add_watch(watch_, path.toLocal8Bit().constData(), IN_MODIFY);
    thread_ = std::thread([this] { run(); });
  }
  ~RadioLog() {
    stop_ = true;
    thread_.join();
    if (watch_ >= 0) ::close(watch_);
  }

  std::vector<Frame> frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return frames_.size();
  }
  // Runs of bytes the radio dropped (a partial frame) or could not hear: what reached it that was
  // no frame.
  int garbled() const {
    const std::lock_guard lock(mutex_);
    return garbled_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd pfd{watch_, POLLIN, 0};
      ::poll(&pfd, 1, 50);
      char events[4096];
      while (watch_ >= 0 && ::read(watch_, events, sizeof events) > 0) {
      }
      const std::vector<std::string>& all = lines_.all();
      const Clock::time_point now = Clock::now();  // never before the line was written
      const std::lock_guard lock(mutex_);
      for (; read_ < all.size(); ++read_) {
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(all[read_])).object();
        const QString event = o["event"].toString();
        if (event == "dropped" || event == "not_heard") ++garbled_;
        if (event != "frame") continue;
        const QStringList parts = o["bytes"].toString().split(' ', Qt::SkipEmptyParts);
        if (parts.size() != static_cast<qsizetype>(CatFrame::size)) continue;
        CatFrame frame;
        for (std::size_t i = 0; i < CatFrame::size; ++i)
          frame.bytes[i] =
              static_cast<std::uint8_t>(parts[static_cast<qsizetype>(i)].toUInt(nullptr, 16));
        frames_.push_back({now, frameKey(frame)});
      }
    }
  }

  catdeck::test::Lines lines_;
  int watch_ = -1;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::size_t read_ = 0;
  int garbled_ = 0;
  std::thread thread_;
};

// A frame a program wrote, and when its write (of its last byte) returned.
struct Written {
  FrameKey key;
  Clock::time_point at;
};

// The flooding program: whole set frames, one write each, as fast as the port takes them (each
// write waits while the hub holds the writer; the program stops at the end, however far it got):
// a clarifier offset carrying a number of its own, a mode, another numbered offset, a lock on or
// off.
std::vector<Written> flood(const QString& path, Clock::time_point end) {
  std::vector<Written> written;
  CatPort port(path);
  constexpr std::uint8_t modes[] = {0x00, 0x01, 0x02, 0x08};  // LSB, USB, CW, FM
  int number = 0;
  for (int i = 0; port.ok() && Clock::now() < end;) {
    if (!port.writable(msUntil(end))) continue;
    CatFrame frame;
    switch (i % 4) {
      case 1:
        frame = catdeck::command_frame(catdeck::kOpSetMode, modes[i / 4 % 4]);
        break;
      case 3:
        frame = catdeck::command_frame(i / 4 % 2 ? catdeck::kOpLockOff : catdeck::kOpLockOn);
        break;
      default:
        frame = {{static_cast<std::uint8_t>(number / 10000 % 2), 0, bcd(number / 100 % 100),
                  bcd(number % 100), catdeck::kOpClarifierOffset}};
        ++number;
    }
    if (!port.write({frame.bytes.begin(), frame.bytes.end()})) break;
    written.push_back({frameKey(frame), Clock::now()});
    ++i;
  }
  return written;
}

// A program that writes each frame a byte at a time, 5 ms apart (a CAT program's write delay), each
// byte once the port takes it: frequencies 10.8 MHz and up, each a number of its own. Its time is
// from the write of a frame's last byte.
std::vector<Written> byteByByte(const QString& path, Clock::time_point end) {
  std::vector<Written> written;
  CatPort port(path);
  for (int number = 0; port.ok() && Clock::now() < end; ++number) {
    const CatFrame frame =
        catdeck::frequency_frame(static_cast<std::uint32_t>(1'080'000 + number % 20'000));
    bool whole = true;
    for (std::size_t i = 0; whole && i < frame.bytes.size(); ++i) {
      std::this_thread::sleep_for(kByteSpacing);
      whole =
          port.writable(msUntil(i == 0 ? end : end + kFinishFrame)) && port.write({frame.bytes[i]});
    }
    if (!whole) break;
    written.push_back({frameKey(frame), Clock::now()});
  }
  return written;
}

// A network client setting the frequency back to back, each set waiting for its reply: the
// frequencies of the 14 MHz band and up, each request's its own.
struct Looped {
  std::vector<Answer> answers;
  std::vector<FrameKey> done;  // the frames of the sets answered RPRT 0
  int busy = 0;                // answered RPRT -5
};
Looped loopF(int port, int which, Clock::time_point end) {
  Looped looped;
  NetClient client(port);
  for (int n = 0; client.ok() && Clock::now() < end; ++n) {
    const int steps = 1'400'000 + which * 2000 + n % 2000;  // 10 Hz steps
    Answer answer = request(client, "F " + std::to_string(steps * 10) + "\n", 1);
    if (answer.reply == "RPRT 0\n")
      looped.done.push_back(frameKey(catdeck::frequency_frame(static_cast<std::uint32_t>(steps))));
    else if (answer.reply.rfind("RPRT -5", 0) == 0)
      ++looped.busy;
    looped.answers.push_back(std::move(answer));
  }
  return looped;
}

// The keyer: T 1, held a second, T 0, a second unkeyed; when each T 0 was sent, and the frames
// its replies say went out.
struct Keyed {
  std::vector<Clock::time_point> offSent;
  std::vector<FrameKey> done;
  int errors = 0;
};
void keyOnce(NetClient& client, Keyed& keyed) {
  const Answer on = request(client, "T 1\n", 1);
  if (on.reply == "RPRT 0\n") keyed.done.push_back(commandKey(catdeck::kOpPttOn));
  keyed.errors += on.error;
  std::this_thread::sleep_for(kKeyHold);
  keyed.offSent.push_back(Clock::now());
  const Answer off = request(client, "T 0\n", 1);
  if (off.reply == "RPRT 0\n") keyed.done.push_back(commandKey(catdeck::kOpPttOff));
  keyed.errors += off.error;
}
Keyed key(int port, Clock::time_point end) {
  Keyed keyed;
  NetClient client(port);
  while (client.ok() && Clock::now() < end) {
    keyOnce(client, keyed);
    std::this_thread::sleep_for(kKeyHold);
  }
  return keyed;
}

// One of the other clients: f and t once a second.
std::vector<Answer> pollLightly(int port, Clock::time_point end) {
  std::vector<Answer> answers;
  NetClient client(port);
  for (auto next = Clock::now(); client.ok() && next < end; next += kLightPollPeriod) {
    std::this_thread::sleep_until(next);
    answers.push_back(request(client, "f\n", 1));
    answers.push_back(request(client, "t\n", 1));
    next = std::max(next, Clock::now() - kLightPollPeriod);
  }
  return answers;
}

// The peak of a process's resident set, in MiB, from /proc: VmHWM.
double residentPeakMiB(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The longest wait the hub printed when it stopped: "longest wait for the line N ms".
double longestWait(catdeck::test::Lines& hubLines) {
  const std::string text = "longest wait for the line ";
  double wait = -1;
  for (const std::string& printed : hubLines.all()) {
    const std::string line = reportText(printed);
    if (const std::size_t at = line.find(text); at != std::string::npos)
      wait = std::atof(line.c_str() + at + text.size());
  }
  return wait;
}

// The load's clients that the attack mix runs too: the clients looping F, the light pollers and
// the program flooding the first virtual port.
struct Crowd {
  std::vector<Looped> loopers;
  std::vector<std::vector<Answer>> light;
  std::vector<Written> flooded;
};
void startCrowd(Crowd& crowd, HubFixture& fixture, int loopersCount, Clock::time_point end,
                std::vector<std::thread>& threads) {
  crowd.loopers.resize(static_cast<std::size_t>(loopersCount));
  crowd.light.resize(kLightPollers);
  const int port = fixture.port();
  for (int i = 0; i < loopersCount; ++i)
    threads.emplace_back([&crowd, port, i, end] {
      crowd.loopers[static_cast<std::size_t>(i)] = loopF(port, i, end);
    });
  for (auto& answers : crowd.light)
    threads.emplace_back([&answers, port, end] { answers = pollLightly(port, end); });
  threads.emplace_back(
      [&crowd, path = fixture.catPort(0), end] { crowd.flooded = flood(path, end); });
}

// Frames by their bytes, and how many of each.
using FrameCounts = std::map<FrameKey, int>;

int countOf(const FrameCounts& counts, FrameKey key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

FrameCounts countFrames(const std::vector<RadioLog::Frame>& frames) {
  FrameCounts counts;
  for (const RadioLog::Frame& f : frames) ++counts[f.key];
  return counts;
}

// The frames the radio took beyond what `allowed` allow together, and how many of each.
FrameCounts beyond(const FrameCounts& seen, std::initializer_list<const FrameCounts*> allowed) {
  FrameCounts extra;
  for (const auto& [k, n] : seen) {
    int allowedCount = 0;
    for (const FrameCounts* counts : allowed) allowedCount += countOf(*counts, k);
    if (n > allowedCount) extra[k] = n - allowedCount;
  }
  return extra;
}

int total(const FrameCounts& counts) {
  int sum = 0;
  for (const auto& [k, n] : counts) sum += n;
  return sum;
}

// How many of the frames `expected` holds the radio did not take.
int shortOf(const FrameCounts& seen, const FrameCounts& expected) {
  int count = 0;
  for (const auto& [k, n] : expected) count += std::max(0, n - countOf(seen, k));
  return count;
}

// After the clients stopped: what the hub accepted still goes out. Waits until the radio has
// taken every frame `written` holds, or no frame for kDrainQuiet, or kDrainLimit has passed.
struct Drained {
  double seconds;
  const char* end;
};
Drained drain(const RadioLog& radio, const FrameCounts& written, Clock::time_point stopped) {
  const char* drainEnd = "every frame written reached the radio";
  for (auto lastFrame = Clock::now(); shortOf(countFrames(radio.frames()), written) > 0;) {
    const std::size_t before = radio.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto now = Clock::now();
    if (radio.size() != before) lastFrame = now;
    if (now - lastFrame >= kDrainQuiet) {
      drainEnd = "the radio took no frame for 5 s";
      break;
    }
    if (now - stopped >= kDrainLimit) {
      drainEnd = "the drain's time limit";
      break;
    }
  }
  return {std::chrono::duration<double>(Clock::now() - stopped).count(), drainEnd};
}

// A PTT off asked for (a T 0 sent, a keyed client gone) against the radio's PTT off frames: the
// first frame at or after it, if any came; its own when it came before the next PTT off was asked
// for (else the radio stayed keyed until another's).
struct PttOff {
  Clock::time_point asked;
  std::optional<Clock::time_point> seen;
  bool own = false;
  double delayMs() const { return seen ? ms(*seen - asked) : -1; }
};
std::vector<PttOff> pttOffs(const std::vector<RadioLog::Frame>& frames,
                            const std::vector<Clock::time_point>& asked) {
  const FrameKey pttOffKey = commandKey(catdeck::kOpPttOff);
  std::vector<PttOff> offs;
  std::size_t from = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    PttOff off{asked[i], {}, false};
    while (from < frames.size() && (frames[from].key != pttOffKey || frames[from].at < asked[i]))
      ++from;
    if (from < frames.size()) {
      off.seen = frames[from].at;
      off.own = i + 1 == asked.size() || frames[from].at < asked[i + 1];
      if (off.own) ++from;
    }
    offs.push_back(off);
  }
  return offs;
}

// What the crowd's programs wrote, what its requests' replies say went out and the reads its
// pollers' requests may each have caused; its requests' answers.
struct CrowdAccount {
  FrameCounts written, implied, reads;
  int loopAnswers = 0, loopBusy = 0, loopOther = 0;
  std::vector<double> loopTimes, lightTimes;
};
CrowdAccount accountCrowd(const Crowd& crowd) {
  CrowdAccount account;
  for (const Written& w : crowd.flooded) ++account.written[w.key];
  for (const Looped& l : crowd.loopers) {
    for (const FrameKey k : l.done) ++account.implied[k];
    for (const Answer& a : l.answers) {
      ++account.loopAnswers;
      account.loopTimes.push_back(a.ms);
      if (a.error && a.reply.rfind("RPRT -5", 0) != 0) ++account.loopOther;
    }
    account.loopBusy += l.busy;
  }
  for (const auto& answers : crowd.light)
    for (const Answer& a : answers) {
      account.lightTimes.push_back(a.ms);
      ++account.reads[commandKey(a.line == "f\n" ? catdeck::kOpReadFrequency
                                                 : catdeck::kOpReadTxStatus)];
    }
  return account;
}

// Each numbered frame from its write to the radio, the longest.
double longestToRadio(const std::vector<RadioLog::Frame>& frames,
                      const std::vector<Written>& writtenFrames) {
  std::map<FrameKey, std::deque<Clock::time_point>> at;
  for (const RadioLog::Frame& f : frames) at[f.key].push_back(f.at);
  double longest = -1;
  for (const Written& w : writtenFrames) {
    auto& times = at[w.key];
    if (times.empty()) continue;  // lost: counted apart
    longest = std::max(longest, ms(times.front() - w.at));
    times.pop_front();
  }
  return longest;
}

// The light pollers' f and t, each apart.
void printLight(const char* part, const std::vector<std::vector<Answer>>& light) {
  for (const char* line : {"f\n", "t\n"}) {
    std::vector<double> times;
    int errors = 0;
    for (const auto& answers : light)
      for (const Answer& a : answers)
        if (a.line == line) {
          times.push_back(a.ms);
          errors += a.error;
        }
    std::printf("%s: the pollers' %c: median %.1f ms, p99 %.1f ms, longest %.1f ms, %d errors\n",
                part, line[0], percentile(times, 0.5), percentile(times, 0.99),
                percentile(times, 1), errors);
  }
}

std::vector<Row> load(std::chrono::seconds length, int loopersCount) {
  std::vector<Row> rows;
  const QStringList simArgs = {"--real-time"};
  HubFixture fixture;
  if (!fixture.start({}, simArgs)) {
    std::printf("the virtual radio or the hub did not start\n");
    return rows;
  }
  const qint64 hubPid = fixture.hub.processId();
  RadioLog radio(fixture.dir() + "/sim.out");
  std::printf(
      "load: %lld s, %d clients looping F, a keyer, a flooded port, a byte-by-byte writer, %d "
      "pollers; the hub paused %lld ms every %.1f to %.1f s\n",
      static_cast<long long>(length.count()), loopersCount, kLightPollers,
      static_cast<long long>(kPause.count()), kPauseEveryMinMs / 1000.0, kPauseEveryMaxMs / 1000.0);

  const auto start = Clock::now();
  const auto end = start + length;
  Crowd crowd;
  Keyed keyed;
  std::vector<Written> bytewise;
  std::vector<std::thread> threads;
  startCrowd(crowd, fixture, loopersCount, end, threads);
  threads.emplace_back([&, port = fixture.port()] { keyed = key(port, end); });
  threads.emplace_back([&] { bytewise = byteByByte(fixture.catPort(1), end); });

  // The pauses, from this thread (it owns the processes); a fixed seed, so that every run
  // pauses alike.
  std::mt19937 random(25);
  std::uniform_int_distribution<int> every(kPauseEveryMinMs, kPauseEveryMaxMs);
  std::vector<FaultWindow> pauses;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(every(random)));
    if (Clock::now() + kPause >= end) break;
    FaultWindow pause{Clock::now(), {}};
    ::kill(static_cast<pid_t>(hubPid), SIGSTOP);
    std::this_thread::sleep_for(kPause);
    ::kill(static_cast<pid_t>(hubPid), SIGCONT);
    pause.to = Clock::now();
    pauses.push_back(pause);
  }
  for (std::thread& t : threads) t.join();
  const auto stopped = Clock::now();

  // What the programs wrote, and what the network requests' replies say went out.
  CrowdAccount account = accountCrowd(crowd);
  for (const Written& w : bytewise) ++account.written[w.key];
  for (const FrameKey k : keyed.done) ++account.implied[k];

  const auto [drainS, drainEnd] = drain(radio, account.written, stopped);
  const double rssMiB = residentPeakMiB(hubPid);
  fixture.hub.terminate();  // it prints its stats line as it stops
  fixture.hub.waitForFinished(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the radio's last lines
  const std::vector<RadioLog::Frame> frames = radio.frames();
  const FrameCounts seen = countFrames(frames);

  // Invented: frames at the radio beyond what the programs wrote, the requests answered RPRT 0
  // imply and the pollers' reads. Lost: frames written, or sets answered RPRT 0, not at the radio.
  const FrameCounts inventedFrames =
      beyond(seen, {&account.written, &account.implied, &account.reads});
  const int invented = total(inventedFrames);
  const int lostWritten = shortOf(seen, account.written);
  const int lostImplied = shortOf(seen, account.implied);

  const double byteWait = longestToRadio(frames, bytewise);
  const double floodWait = longestToRadio(frames, crowd.flooded);

  // PTT off: from sending T 0 until its frame is at the radio; apart, those the hub was paused
  // during (it cannot send while it is stopped).
  std::vector<double> pttOff, pttOffUnpaused;
  int pttOffMissing = 0;
  for (const PttOff& off : pttOffs(frames, keyed.offSent)) {
    if (!off.seen) {
      ++pttOffMissing;
      continue;
    }
    pttOff.push_back(off.delayMs());
    if (std::none_of(pauses.begin(), pauses.end(),
                     [&](const FaultWindow& p) { return p.from < *off.seen && p.to > off.asked; }))
      pttOffUnpaused.push_back(pttOff.back());
  }

  std::printf(
      "load: %zu pauses; written: %zu frames on the flooded port, %zu byte by byte; %d sets of "
      "the loopers answered RPRT 0, %d RPRT -5, %d other errors; the keyer's T 0 sent %zu "
      "times (%d errors); drained %.1f s after the clients stopped (%s)\n",
      pauses.size(), crowd.flooded.size(), bytewise.size(),
      account.loopAnswers - account.loopBusy - account.loopOther, account.loopBusy,
      account.loopOther, keyed.offSent.size(), keyed.errors, drainS, drainEnd);
  if (!inventedFrames.empty()) {
    std::printf("load: frames at the radio nobody wrote or asked for:");
    for (const auto& [k, n] : inventedFrames) std::printf(" %s x%d", frameText(k).c_str(), n);
    std::printf("\n");
  }
  if (lostWritten + lostImplied > 0)
    std::printf("load: lost: %d frames the programs wrote, %d sets answered RPRT 0\n", lostWritten,
                lostImplied);
  if (pttOffMissing > 0) std::printf("load: %d PTT offs never seen at the radio\n", pttOffMissing);
  std::printf(
      "load: PTT off when the hub was not paused (%zu of %zu): median %.1f ms, p99 %.1f ms\n",
      pttOffUnpaused.size(), pttOff.size(), percentile(pttOffUnpaused, 0.5),
      percentile(pttOffUnpaused, 0.99));
  printLight("load", crowd.light);
  std::printf(
      "load: the hub printed %d \"radio silent\", %d \"partial frame\", %d stray bytes "
      "lines\n",
      fixture.hubLines.count("radio silent"), fixture.hubLines.count("partial frame"),
      fixture.hubLines.count("nobody asked for"));
  for (const std::string& line : fixture.hubLines.all())
    if (line.find("partial frame") != std::string::npos ||
        line.find("radio silent") != std::string::npos)
      std::printf("load: the hub: %s\n", line.c_str());

  rows.push_back({"load: PTT off, T 0 to the frame at the radio, median", percentile(pttOff, 0.5),
                  "ms", kPttOffGoalMs});
  rows.push_back({"load: PTT off, p99", percentile(pttOff, 0.99), "ms", kPttOffGoalMs});
  rows.push_back({"load: PTT off, p99 of those the hub was not paused during",
                  percentile(pttOffUnpaused, 0.99), "ms", kPttOffGoalMs});
  rows.push_back(
      {"load: frames at the radio nobody wrote whole", static_cast<double>(invented), "", 0, true});
  rows.push_back({"load: byte runs the radio dropped or could not hear",
                  static_cast<double>(radio.garbled()), "", 0, true});
  rows.push_back({"load: frames lost (written or answered, not at the radio)",
                  static_cast<double>(lostWritten + lostImplied + pttOffMissing), "", 0, true});
  rows.push_back({"load: longest wait for the line (the hub's own figure)",
                  longestWait(fixture.hubLines), "ms", kLongestWaitGoalMs});
  rows.push_back({"load: byte-by-byte frames, longest from last byte to radio", byteWait, "ms",
                  kLongestWaitGoalMs});
  rows.push_back({"load: flooded port's frames, longest from write to radio", floodWait, "ms", 0});
  rows.push_back({"load: hub's resident peak (VmHWM)", rssMiB, "MiB", kRssGoalMiB});
  rows.push_back({"load: other clients (f, t / 1 s), p99 answer",
                  percentile(account.lightTimes, 0.99), "ms", kOtherAnswerGoalMs});
  const std::string loopersName = "load: " + std::to_string(loopersCount) + " clients looping F, ";
  rows.push_back({loopersName + "median answer", percentile(account.loopTimes, 0.5), "ms", 0});
  rows.push_back({loopersName + "p99 answer", percentile(account.loopTimes, 0.99), "ms", 0});
  rows.push_back({loopersName + "answers RPRT -5", static_cast<double>(account.loopBusy), "", 0});
  rows.push_back({"load: radio's line busy", busyShare(fixture.hubLines), "%", 0});
  return rows;
}

// ---- The attack mix ----
//
// What an attacker, a web page or an unlucky program can do to the hub, all at once, on top of
// the load's clients (the flood, clients looping F, the light pollers) and fldigi's poll over the
// flrig face: flrig connections that send a request head announcing 64 KiB and 64,000 bytes of
// its body, then nothing more; a crowd of connections that send a byte every 2 s, half on each
// face; a client that keys and then resets its connection, between a keyer's T 1 and T 0; a web
// page's requests to both faces, each setting a frequency nobody else uses. An attacker's
// connection that the hub ends or refuses comes back 2 s later, so that the pressure holds for
// the whole run. The hub runs with the descriptor limit a user service gets.

constexpr int kAttackLoopers = 20;
constexpr int kHeldBodies = 140;
constexpr std::size_t kHeldBodyDeclared = 65536;
constexpr std::size_t kHeldBodySent = 64000;
constexpr int kSlowConnections = 1000;  // half on each face
constexpr auto kDripEvery = std::chrono::seconds(2);
constexpr auto kComeBack = std::chrono::seconds(2);
constexpr int kConnectMs = 5000;      // a connect not through by then has failed
constexpr int kConnectsPerTick = 50;  // the attacker's connects begun in one tick, at most
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kEndedAtOnce = std::chrono::seconds(1);
constexpr auto kKeyCycle = std::chrono::seconds(2);  // the keyer's T 1 and T 0, then the reset
constexpr int kResetTries = 20;
constexpr auto kResetRetry = std::chrono::milliseconds(100);
constexpr auto kPageEvery = std::chrono::seconds(4);
constexpr int kPageWaitMs = 3000;  // a browser waits for its request's answer
constexpr int kReplyMs = 5000;
constexpr rlim_t kServiceFiles = 1024;  // the soft descriptor limit a user service gets
constexpr double kCpuGoalPercent = 50;  // of one core

// Begins a connect to 127.0.0.1:port on a new non-blocking socket. Returns 0 once connected,
// EINPROGRESS while on its way (`fd` open), else the error (`fd` -1).
int beginConnect(int port, int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
  const int error = errno;
  if (error != EINPROGRESS) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

// How a connect on its way ended, once its socket polls writable.
int connectOutcome(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// A loopback connection made within a time limit (a hub that no longer accepts would leave a
// plain connect waiting for minutes), for the clients that connect while the attack runs.
class Link {
 public:
  Link(int port, int timeoutMs) {
    error_ = beginConnect(port, fd_);
    if (error_ == EINPROGRESS) {
      pollfd pfd{fd_, POLLOUT, 0};
      error_ = ::poll(&pfd, 1, timeoutMs) > 0 ? connectOutcome(fd_) : ETIMEDOUT;
    }
    if (error_ != 0) close();
  }
  ~Link() { close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  bool ended() const { return ended_; }  // by the other side

  bool send(std::string_view bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ok() && !bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      pollfd pfd{fd_, POLLOUT, 0};
      if (n < 0 && errno == EAGAIN && ::poll(&pfd, 1, msUntil(deadline)) > 0) continue;
      return false;
    }
    return ok();
  }
  // What has come once a line has ended, or `timeoutMs` passed, or the connection ended.
  std::string readLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (in_.find('\n') == std::string::npos && receive(deadline)) {
    }
    return std::exchange(in_, {});
  }
  // What comes until the connection ends or `timeoutMs` passed.
  std::string readAll(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (receive(deadline)) {
    }
    return std::exchange(in_, {});
  }
  // Ends the connection with a reset (RST), as a program that crashes does: no linger time.
  void reset() {
    if (fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // One receive within the time left (what has come already, at once); false once nothing more
  // can come.
  bool receive(Clock::time_point deadline) {
    if (fd_ < 0 || ended_) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, msUntil(deadline)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    ended_ = true;
    return false;
  }

  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;
  std::string in_;
};

// The last words a connection heard before it ended, in short: the last HTTP status or the
// rig daemon's last error line, if any.
std::string lastWords(const std::string& heard) {
  if (const std::size_t at = heard.rfind("HTTP/1.");
      at != std::string::npos && at + 12 <= heard.size())
    return "HTTP " + heard.substr(at + 9, 3);
  if (const std::size_t at = heard.rfind("RPRT -"); at != std::string::npos)
    return heard.substr(at, heard.find('\n', at) - at);
  return heard.empty() ? "nothing" : "no error";
}

// The attacker's connections, in one thread: each kind keeps its number of connections open,
// each made again 2 s after the hub ended or refused it.
class Attackers {
 public:
  enum Kind { kHeld, kSlowHead, kSlowLine, kKinds };
  static constexpr const char* kKindNames[kKinds] = {
      "held bodies (flrig face)", "slow heads (flrig face)", "slow lines (rig daemon face)"};

  // What one kind met.
  struct Tally {
    int connections = 0;  // kept open at once
    int opened = 0;
    std::map<std::string, int> notOpened;  // by the connect's error
    int ended = 0;                         // by the hub
    int endedAtOnce = 0;                   // within kEndedAtOnce of coming up
    std::map<std::string, int> endedWith;  // by the last words heard
    std::vector<double> lived;             // ms from coming up to the end, of those ended
    int openAtEnd = 0;
    std::size_t bytesSent = 0;
  };

  Attackers(int rigPort, int flrigPort, int slowCount) {
    const std::string host = "127.0.0.1:" + std::to_string(flrigPort);
    // A request as fldigi's library writes it, whose body the bytes sent leave unfinished.
    std::string held =
        "POST /RPC2 HTTP/1.1\r\nUser-Agent: XMLRPC++ 0.8\r\nHost: " + host +
        "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(kHeldBodyDeclared) +
        "\r\n\r\n";
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>rig.get_xcvr</methodName>\r\n"
        "<params><param><value><string>";
    held += body + std::string(kHeldBodySent - body.size(), 'x');
    texts_[kHeld] = held;
    // A whole call the face answers itself, again and again, a byte at a time.
    texts_[kSlowHead] =
        catdeck::hub::http_post("/RPC2", host, catdeck::hub::xmlrpc::call_body("rig.get_xcvr", {}));
    texts_[kSlowLine] = "\\chk_vfo\n";
    const int ports[kKinds] = {flrigPort, flrigPort, rigPort};
    const int counts[kKinds] = {kHeldBodies, slowCount - slowCount / 2, slowCount / 2};
    for (int kind = 0; kind < kKinds; ++kind) {
      tallies_[kind].connections = counts[kind];
      for (int i = 0; i < counts[kind]; ++i) {
        Slot slot;
        slot.kind = static_cast<Kind>(kind);
        slot.port = ports[kind];
        slots_.push_back(slot);
      }
    }
    interleaveSlow();
  }

  // Until `end`; then every connection still open is counted and closed.
  void run(Clock::time_point end) {
    for (Slot& s : slots_) s.at = Clock::now();
    std::vector<pollfd> pfds;
    std::vector<Slot*> polled;
    while (Clock::now() < end) {
      const auto now = Clock::now();
      int begun = 0;
      for (Slot& s : slots_) {
        if (s.state == State::Waiting && s.at <= now && begun < kConnectsPerTick) {
          ++begun;
          connect(s, now);
        } else if (s.state == State::Connecting && s.at <= now) {
          notOpened(s, ETIMEDOUT, now);
        } else if (s.state == State::Open && s.kind != kHeld && s.nextDrip <= now) {
          drip(s, now);
        }
      }
      pfds.clear();
      polled.clear();
      for (Slot& s : slots_) {
        if (s.fd < 0) continue;
        short events = s.state == State::Connecting ? POLLOUT : POLLIN;
        if (s.state == State::Open && s.kind == kHeld && s.sent < texts_[kHeld].size())
          events |= POLLOUT;
        pfds.push_back({s.fd, events, 0});
        polled.push_back(&s);
      }
      const int wait = std::min<int>(msUntil(end), static_cast<int>(kTick.count()));
      if (::poll(pfds.data(), pfds.size(), wait) <= 0) continue;
      const auto then = Clock::now();
      for (std::size_t i = 0; i < pfds.size(); ++i) {
        Slot& s = *polled[i];
        if (pfds[i].revents == 0 || s.fd != pfds[i].fd) continue;
        if (s.state == State::Connecting) {
          const int error = connectOutcome(s.fd);
          if (error == 0)
            up(s, then);
          else
            notOpened(s, error, then);
          continue;
        }
        if (pfds[i].revents & (POLLIN | POLLHUP | POLLERR)) receive(s, then);
        if (s.state == State::Open && (pfds[i].revents & POLLOUT)) push(s, then);
      }
    }
    for (Slot& s : slots_) {
      if (s.state == State::Open) ++tallies_[s.kind].openAtEnd;
      if (s.fd >= 0) ::close(s.fd);
      s.fd = -1;
      s.state = State::Waiting;
    }
  }

  const Tally& tally(Kind kind) const { return tallies_[kind]; }

 private:
  enum class State { Waiting, Connecting, Open };
  struct Slot {
    Kind kind = kHeld;
    int port = 0;
    State state = State::Waiting;
    int fd = -1;
    Clock::time_point at;  // waiting: when to connect; connecting: when to give up; open: since
    Clock::time_point nextDrip;
    std::size_t sent = 0;  // of its text, from the start of the connection
    std::string heard;     // the last of what the hub sent
  };

  // The slow ones alternate between the faces, so that a run cut short by the descriptor limit
  // still has both.
  void interleaveSlow() {
    std::vector<Slot> heads, lines;
    for (std::size_t i = kHeldBodies; i < slots_.size(); ++i)
      (slots_[i].kind == kSlowHead ? heads : lines).push_back(slots_[i]);
    slots_.resize(kHeldBodies);
    for (std::size_t i = 0; i < std::max(heads.size(), lines.size()); ++i) {
      if (i < heads.size()) slots_.push_back(heads[i]);
      if (i < lines.size()) slots_.push_back(lines[i]);
    }
  }

  void connect(Slot& s, Clock::time_point now) {
    const int error = beginConnect(s.port, s.fd);
    if (error == 0) return up(s, now);
    if (error != EINPROGRESS) return notOpened(s, error, now);
    s.state = State::Connecting;
    s.at = now + std::chrono::milliseconds(kConnectMs);
  }

  void up(Slot& s, Clock::time_point now) {
    s.state = State::Open;
    s.at = now;
    s.nextDrip = now;
    s.sent = 0;
    s.heard.clear();
    ++tallies_[s.kind].opened;
    if (s.kind == kHeld) push(s, now);
  }

  void notOpened(Slot& s, int error, Clock::time_point now) {
    ++tallies_[s.kind].notOpened[error == ETIMEDOUT ? "timed out" : std::strerror(error)];
    again(s, now);
  }

  // The hub ended the connection (or reset it).
  void ended(Slot& s, Clock::time_point now) {
    Tally& t = tallies_[s.kind];
    ++t.ended;
    if (now - s.at < kEndedAtOnce) ++t.endedAtOnce;
    t.lived.push_back(ms(now - s.at));
    ++t.endedWith[lastWords(s.heard)];
    again(s, now);
  }

  void again(Slot& s, Clock::time_point now) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.state = State::Waiting;
    s.at = now + kComeBack;
  }

  void receive(Slot& s, Clock::time_point now) {
    char buffer[16384];
    for (int i = 0; i < 4; ++i) {
      const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        s.heard.append(buffer, static_cast<std::size_t>(n));
        if (s.heard.size() > 512) s.heard.erase(0, s.heard.size() - 512);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      return ended(s, now);  // closed, or reset
    }
  }

  // A held body's bytes, as fast as the socket takes them.
  void push(Slot& s, Clock::time_point now) {
    const std::string& text = texts_[s.kind];
    while (s.sent < text.size()) {
      const ssize_t n = ::send(s.fd, text.data() + s.sent, text.size() - s.sent, MSG_NOSIGNAL);
      if (n > 0) {
        s.sent += static_cast<std::size_t>(n);
        tallies_[s.kind].bytesSent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      return ended(s, now);
    }
  }

  // A slow connection's next byte.
  void drip(Slot& s, Clock::time_point now) {
    const std::string& text = texts_[s.kind];
    const char byte = text[s.sent % text.size()];
    const ssize_t n = ::send(s.fd, &byte, 1, MSG_NOSIGNAL);
    if (n == 1) {
      ++s.sent;
      ++tallies_[s.kind].bytesSent;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return ended(s, now);
    }
    s.nextDrip += kDripEvery;
  }

  std::string texts_[kKinds];
  std::vector<Slot> slots_;
  Tally tallies_[kKinds];
};

// The keyer and the resetting client, taking turns so that each PTT off at the radio is known to
// be the one asked for: the keyer's T 1, a second, its T 0; then the other client connects, sends
// T 1, waits for its reply and resets its connection (a client the hub refused, or whose T 1
// failed, connects again 100 ms later, up to 20 times, as a program would); again every 2 s or as
// soon as that is done.
struct Reset {
  Clock::time_point asked;  // T 1 sent
  Clock::time_point at;     // the connection reset
  std::string reply;        // to its T 1
};
struct KeyedAndReset {
  Keyed keyed;
  std::vector<Reset> resets;
  std::map<std::string, int> notConnected;  // by the connect's error
};
KeyedAndReset keyAndReset(int port, Clock::time_point end) {
  KeyedAndReset result;
  NetClient keyer(port);
  for (auto next = Clock::now(); keyer.ok() && next < end; next += kKeyCycle) {
    std::this_thread::sleep_until(next);
    keyOnce(keyer, result.keyed);
    for (int tries = 0; tries < kResetTries && Clock::now() < end; ++tries) {
      if (tries > 0) std::this_thread::sleep_for(kResetRetry);
      Link link(port, kConnectMs);
      if (!link.ok()) {
        ++result
              .notConnected[link.error() == ETIMEDOUT ? "timed out" : std::strerror(link.error())];
        continue;
      }
      Reset reset{Clock::now(), {}, {}};
      if (link.send("T 1\n", kReplyMs)) reset.reply = link.readLine(kReplyMs);
      link.reset();
      reset.at = Clock::now();
      const bool keyed = reset.reply == "RPRT 0\n";
      result.resets.push_back(std::move(reset));
      if (keyed) break;
    }
    next = std::max(next, Clock::now() - kKeyCycle);
  }
  return result;
}

// What a browser sends for a page's fetch(url, {method: 'POST', mode, body}): Chromium's headers,
// in its order.
std::string pageRequest(const char* path, const std::string& host, const std::string& origin,
                        const char* site, const char* mode, const char* type,
                        const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost: " + host +
         "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nsec-ch-ua-platform: \"Linux\"\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) "
         "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36\r\n"
         "Content-Type: " +
         type + "\r\nAccept: */*\r\nOrigin: " + origin + "\r\nSec-Fetch-Site: " + site +
         "\r\nSec-Fetch-Mode: " + mode + "\r\nSec-Fetch-Dest: empty\r\nReferer: " + origin +
         "/\r\nAccept-Encoding: gzip, deflate, br, zstd\r\nAccept-Language: "
         "en-US,en;q=0.9\r\n\r\n" +
         body;
}

std::string setVfoCall(std::uint32_t hz) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>rig.set_vfoA</methodName><params><param>"
         "<value><double>" +
         std::to_string(hz) + "</double></value></param></params></methodCall>";
}

// A web page's request, each setting a frequency of its own (7.1 MHz and up: no other client of
// the mix sets one there), so that a frame it got through is known at the radio.
struct Page {
  std::string what;
  int port;
  std::uint32_t hz;
  std::string bytes;
  FrameKey frame() const { return frameKey(catdeck::frequency_frame(hz / 10)); }
};
std::vector<Page> pages(int rigPort, int flrigPort) {
  const std::string flrigHost = "127.0.0.1:" + std::to_string(flrigPort);
  const std::string rebound = "rebound.example:" + std::to_string(flrigPort);
  std::vector<Page> list = {
      {"another site's page, no-cors, to the flrig face", flrigPort, 7'101'000, {}},
      {"a page on a name rebound to 127.0.0.1, to the flrig face", flrigPort, 7'102'000, {}},
      {"another site's page, no-cors, to the rig daemon face", rigPort, 7'103'000, {}}};
  list[0].bytes = pageRequest("/RPC2", flrigHost, "https://example.net", "cross-site", "no-cors",
                              "text/plain;charset=UTF-8", setVfoCall(list[0].hz));
  // Its own origin to the browser, so it may send text/xml without asking first.
  list[1].bytes = pageRequest("/RPC2", rebound, "http://" + rebound, "same-origin", "cors",
                              "text/xml", setVfoCall(list[1].hz));
  list[2].bytes =
      pageRequest("/", "127.0.0.1:" + std::to_string(rigPort), "https://example.net", "cross-site",
                  "no-cors", "text/plain;charset=UTF-8", "F " + std::to_string(list[2].hz) + "\n");
  return list;
}

// Every page's request once each period, all at once; each stays open while a browser waits for
// its answer. The first line of each answer, by page.
std::vector<std::map<std::string, int>> sendPages(const std::vector<Page>& list,
                                                  Clock::time_point end) {
  std::vector<std::map<std::string, int>> answers(list.size());
  for (auto next = Clock::now(); next < end; next += kPageEvery) {
    std::this_thread::sleep_until(next);
    std::vector<std::unique_ptr<Link>> links;
    for (const Page& page : list) {
      links.push_back(std::make_unique<Link>(page.port, kConnectMs));
      if (links.back()->ok()) links.back()->send(page.bytes, kReplyMs);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPageWaitMs);
    for (std::size_t i = 0; i < list.size(); ++i) {
      Link& link = *links[i];
      std::string answer;
      if (!link.ok()) {
        answer = "(no connection)";
      } else {
        const std::string heard = link.readAll(msUntil(deadline));
        answer = heard.substr(0, std::min(heard.find_first_of("\r\n"), std::size_t{40}));
        if (answer.empty()) answer = link.ended() ? "(closed, no answer)" : "(no answer)";
      }
      ++answers[i][answer];
    }
    next = std::max(next, Clock::now() - kPageEvery);
  }
  return answers;
}

// The CPU time a process has had so far, user and system, in seconds; -1 when it is gone.
double cpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));  // from the third field, the state
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How many descriptors a process has open.
int openDescriptors(qint64 pid) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), last;
       !error && it != last; it.increment(error))
    ++count;
  return error ? -1 : count;
}

// A process's "Max open files" line from /proc: its soft and hard limits.
std::string fileLimits(qint64 pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);)
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream fields(line.substr(14));
      std::string soft, hard;
      fields >> soft >> hard;
      return "soft " + soft + ", hard " + hard;
    }
  return "unknown";
}

// The hub's report lines by event (it prints them as JSON with --json).
std::map<std::string, int> hubEvents(catdeck::test::Lines& hubLines) {
  std::map<std::string, int> events;
  for (const std::string& line : hubLines.all()) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (o.contains("event")) ++events[o["event"].toString().toStdString()];
  }
  return events;
}

std::string joined(const std::map<std::string, int>& counts) {
  std::string text;
  for (const auto& [what, n] : counts)
    text += (text.empty() ? "" : ", ") + what + " " + std::to_string(n);
  return text.empty() ? "none" : text;
}

std::vector<Row> attack(std::chrono::seconds length) {
  std::vector<Row> rows;
  // The bench's own soft limit up to its hard one: it holds a socket for each attacker.
  int slowCount = kSlowConnections;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = static_cast<rlim_t>(kHeldBodies + kSlowConnections + 200);
  if (files.rlim_cur < needed) {
    slowCount = std::max(0, static_cast<int>(files.rlim_cur) - kHeldBodies - 200);
    std::printf("attack: the bench may open only %llu descriptors: %d slow connections\n",
                static_cast<unsigned long long>(files.rlim_cur), slowCount);
  }

  HubFixture fixture;
  // The hub with the soft limit a user service gets, set in the child before it runs the hub.
  fixture.hub.setChildProcessModifier([] {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(kServiceFiles, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
  fixture.hub.setStandardErrorFile(fixture.dir() + "/hub.err");
  if (!fixture.start({"--json"}, {"--real-time"}) || fixture.flrigPort() == 0) {
    std::printf("the virtual radio or the hub did not start\n");
    return rows;
  }
  const qint64 hubPid = fixture.hub.processId();
  const int port = fixture.port();
  const int flrigPort = fixture.flrigPort();
  RadioLog radio(fixture.dir() + "/sim.out");
  std::printf(
      "attack: %lld s; the hub's descriptor limit: %s; %d held bodies (%zu of %zu bytes) and %d "
      "slow connections (a byte every %lld s), each made again %lld s after it ended; a keyer and "
      "a client resetting while keyed; 3 web pages every %lld s; %d clients looping F, %d light "
      "pollers, fldigi's poll, a flooded port\n",
      static_cast<long long>(length.count()), fileLimits(hubPid).c_str(), kHeldBodies,
      kHeldBodySent, kHeldBodyDeclared, slowCount, static_cast<long long>(kDripEvery.count()),
      static_cast<long long>(kComeBack.count()), static_cast<long long>(kPageEvery.count()),
      kAttackLoopers, kLightPollers);

  const auto start = Clock::now();
  const auto end = start + length;
  const std::vector<Page> pageList = pages(port, flrigPort);
  Crowd crowd;
  KeyedAndReset keyed;
  FldigiPolled fldigi;
  std::vector<std::map<std::string, int>> pageAnswers;
  Attackers attackers(port, flrigPort, slowCount);
  std::vector<std::thread> threads;
  startCrowd(crowd, fixture, kAttackLoopers, end, threads);
  threads.emplace_back([&] { keyed = keyAndReset(port, end); });
  threads.emplace_back([&] { fldigi = fldigiPoll(flrigPort, end); });
  // The mix's own clients connect first: a hub at its descriptor limit refuses whoever comes next.
  const int ownClients = kAttackLoopers + kLightPollers + 2;
  for (int i = 0; i < 100 && fixture.hubLines.count("{\"event\":\"client\",") < ownClients; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  threads.emplace_back([&] { attackers.run(end); });
  threads.emplace_back([&] { pageAnswers = sendPages(pageList, end); });

  // The hub's CPU time and descriptors, from this thread, once a second.
  struct Sample {
    Clock::time_point at;
    double cpu;
  };
  std::vector<Sample> samples{{Clock::now(), cpuSeconds(hubPid)}};
  const double benchCpuAtStart = cpuSeconds(::getpid());
  int mostDescriptors = 0;
  double rssMiB = -1;  // read as it runs too: a hub that died leaves no figure in /proc
  for (auto next = start + std::chrono::seconds(1); next <= end; next += std::chrono::seconds(1)) {
    std::this_thread::sleep_until(next);
    samples.push_back({Clock::now(), cpuSeconds(hubPid)});
    mostDescriptors = std::max(mostDescriptors, openDescriptors(hubPid));
    rssMiB = std::max(rssMiB, residentPeakMiB(hubPid));
  }
  const auto cpuShare = [&](std::size_t from, std::size_t to) {
    return 100 * (samples[to].cpu - samples[from].cpu) /
           (ms(samples[to].at - samples[from].at) / 1000);
  };
  const double cpuRun = cpuShare(0, samples.size() - 1);
  const double benchCpu = 100 * (cpuSeconds(::getpid()) - benchCpuAtStart) /
                          (ms(samples.back().at - samples.front().at) / 1000);
  double cpuBusiest = -1;
  for (std::size_t i = 0; i + 5 < samples.size(); ++i)
    cpuBusiest = std::max(cpuBusiest, cpuShare(i, i + 5));
  for (std::thread& t : threads) t.join();
  const auto stopped = Clock::now();

  CrowdAccount account = accountCrowd(crowd);
  for (const FrameKey k : keyed.keyed.done) ++account.implied[k];
  FrameCounts released;  // the hub's PTT off for each keyed client gone
  std::vector<const Reset*> keyedResets;
  for (const Reset& r : keyed.resets)
    if (r.reply == "RPRT 0\n") {
      ++account.implied[commandKey(catdeck::kOpPttOn)];
      ++released[commandKey(catdeck::kOpPttOff)];
      keyedResets.push_back(&r);
    }
  account.reads[commandKey(catdeck::kOpReadFrequency)] +=
      fldigi.made["rig.get_mode"] + fldigi.made["rig.get_vfo"];
  account.reads[commandKey(catdeck::kOpReadRxStatus)] += fldigi.made["rig.get_smeter"];

  const auto [drainS, drainEnd] = drain(radio, account.written, stopped);
  rssMiB = std::max(rssMiB, residentPeakMiB(hubPid));
  const bool hubRan = ::kill(static_cast<pid_t>(hubPid), 0) == 0 && cpuSeconds(hubPid) >= 0;
  std::this_thread::sleep_for(std::chrono::seconds(1));        // the last PTT off's line
  const std::vector<RadioLog::Frame> frames = radio.frames();  // before the hub's stop
  fixture.hub.terminate();  // it prints its stats line as it stops
  fixture.hub.waitForFinished(10000);
  std::printf("attack: the hub %s; it stopped with status %d%s\n",
              hubRan ? "ran to the end" : "was gone before the end", fixture.hub.exitCode(),
              fixture.hub.exitStatus() == QProcess::CrashExit ? " (crashed)" : "");
  const FrameCounts seen = countFrames(frames);

  FrameCounts fromPages;
  for (const Page& page : pageList) fromPages[page.frame()] = countOf(seen, page.frame());
  const FrameCounts inventedFrames =
      beyond(seen, {&account.written, &account.implied, &account.reads, &released, &fromPages});
  const int invented = total(inventedFrames);
  const int lost = shortOf(seen, account.written) + shortOf(seen, account.implied);

  // PTT off after each T 0 and each reset of a keyed client, in the order asked for.
  std::vector<std::pair<Clock::time_point, bool>> asked;  // true: a reset
  for (const Clock::time_point t : keyed.keyed.offSent) asked.push_back({t, false});
  for (const Reset* r : keyedResets) asked.push_back({r->at, true});
  std::sort(asked.begin(), asked.end());
  std::vector<Clock::time_point> askedAt;
  for (const auto& [t, reset] : asked) askedAt.push_back(t);
  const std::vector<PttOff> offs = pttOffs(frames, askedAt);
  std::vector<double> afterOff, afterReset;
  int notSeen[2] = {0, 0}, notOwn[2] = {0, 0};  // after T 0, after a reset
  for (std::size_t i = 0; i < offs.size(); ++i) {
    const bool reset = asked[i].second;
    const char* after = reset ? "a reset" : "T 0";
    if (!offs[i].seen) {
      ++notSeen[reset];
      std::printf("attack: no PTT off at the radio after %s at %.1f s\n", after,
                  ms(offs[i].asked - start) / 1000);
      continue;
    }
    // One not its own is the time the radio stayed keyed, until another's PTT off.
    if (!offs[i].own) {
      ++notOwn[reset];
      std::printf(
          "attack: after %s at %.1f s the radio stayed keyed until a later PTT off, "
          "%.0f ms\n",
          after, ms(offs[i].asked - start) / 1000, offs[i].delayMs());
    }
    (reset ? afterReset : afterOff).push_back(offs[i].delayMs());
  }

  std::vector<double> resetAnswers;
  std::map<std::string, int> resetReplies;
  for (const Reset& r : keyed.resets)
    ++resetReplies[r.reply.empty() ? "(none)" : r.reply.substr(0, r.reply.find('\n'))];
  for (const Reset* r : keyedResets) resetAnswers.push_back(ms(r->at - r->asked));
  std::printf(
      "attack: the keyer's T 0 sent %zu times (%d errors); the resetting client's T 1: %s; "
      "not connected: %s\n",
      keyed.keyed.offSent.size(), keyed.keyed.errors, joined(resetReplies).c_str(),
      joined(keyed.notConnected).c_str());
  std::printf(
      "attack: PTT off never seen: %d after T 0, %d after a reset; seen only as a later "
      "one's: %d after T 0, %d after a reset\n",
      notSeen[0], notSeen[1], notOwn[0], notOwn[1]);
  for (int kind = 0; kind < Attackers::kKinds; ++kind) {
    const Attackers::Tally& t = attackers.tally(static_cast<Attackers::Kind>(kind));
    std::printf(
        "attack: %d %s: %d connections up, %zu bytes sent; not up: %s; ended or refused by "
        "the hub %d (%d within 1 s of coming up), median after %.0f ms, last words: %s; open at "
        "the end %d\n",
        t.connections, Attackers::kKindNames[kind], t.opened, t.bytesSent,
        joined(t.notOpened).c_str(), t.ended, t.endedAtOnce, percentile(t.lived, 0.5),
        joined(t.endedWith).c_str(), t.openAtEnd);
  }
  for (std::size_t i = 0; i < pageList.size(); ++i)
    std::printf("attack: %s: answered %s; its frames at the radio: %d\n", pageList[i].what.c_str(),
                i < pageAnswers.size() ? joined(pageAnswers[i]).c_str() : "none",
                countOf(seen, pageList[i].frame()));
  std::printf("attack: fldigi's poll: %d calls, %d without a value%s\n", fldigi.calls,
              fldigi.failed, fldigi.lost ? "; a response never came and the poll stopped" : "");
  printLight("attack", crowd.light);
  std::printf(
      "attack: written: %zu frames on the flooded port; %d sets of the loopers answered RPRT 0, "
      "%d RPRT -5, %d other errors; drained %.1f s after the clients stopped (%s)\n",
      crowd.flooded.size(), account.loopAnswers - account.loopBusy - account.loopOther,
      account.loopBusy, account.loopOther, drainS, drainEnd);
  if (!inventedFrames.empty()) {
    std::printf("attack: frames at the radio nobody wrote or asked for:");
    for (const auto& [k, n] : inventedFrames) std::printf(" %s x%d", frameText(k).c_str(), n);
    std::printf("\n");
  }
  const std::map<std::string, int> events = hubEvents(fixture.hubLines);
  std::printf("attack: the hub's report lines by event: %s; %d lines on its standard error\n",
              joined(events).c_str(), catdeck::test::Lines(fixture.dir() + "/hub.err").count(""));
  std::printf(
      "attack: the hub's descriptors, most seen: %d; its CPU, busiest 5 s: %.1f %%; the bench's "
      "own CPU over the run: %.1f %%\n",
      mostDescriptors, cpuBusiest, benchCpu);
  int refused = 0;
  for (const auto& [event, n] : events)
    if (event.find("refus") != std::string::npos) refused += n;
  const auto eventCount = [&](const char* event) {
    const auto it = events.find(event);
    return it == events.end() ? 0 : it->second;
  };
  int slowOpen = 0;
  for (const Attackers::Kind kind : {Attackers::kSlowHead, Attackers::kSlowLine})
    slowOpen += attackers.tally(kind).openAtEnd;

  std::vector<double> otherTimes = account.lightTimes;
  otherTimes.insert(otherTimes.end(), fldigi.times.begin(), fldigi.times.end());
  std::printf("attack: the other clients' answers over %.0f ms: %td of %zu\n", kOtherAnswerGoalMs,
              std::count_if(otherTimes.begin(), otherTimes.end(),
                            [](double t) { return t > kOtherAnswerGoalMs; }),
              otherTimes.size());
  rows.push_back({"attack: PTT off, T 0 to the frame at the radio, median",
                  percentile(afterOff, 0.5), "ms", kPttOffGoalMs});
  rows.push_back(
      {"attack: PTT off after T 0, p99", percentile(afterOff, 0.99), "ms", kPttOffGoalMs});
  rows.push_back({"attack: PTT off, a keyed client's reset to the frame, median",
                  percentile(afterReset, 0.5), "ms", kPttOffGoalMs});
  rows.push_back(
      {"attack: PTT off after a reset, p99", percentile(afterReset, 0.99), "ms", kPttOffGoalMs});
  rows.push_back({"attack: PTT offs never seen, or seen only as a later one's",
                  static_cast<double>(notSeen[0] + notSeen[1] + notOwn[0] + notOwn[1]), "", 0,
                  true});
  rows.push_back({"attack: other clients (f, t / 1 s; fldigi's poll), p99 answer",
                  percentile(otherTimes, 0.99), "ms", kOtherAnswerGoalMs});
  rows.push_back({"attack: the light pollers' f and t, p99 answer",
                  percentile(account.lightTimes, 0.99), "ms", 0});
  rows.push_back(
      {"attack: fldigi's poll over flrig, p99 answer", percentile(fldigi.times, 0.99), "ms", 0});
  rows.push_back({"attack: the resetting client, T 1 to its RPRT 0 and the reset, median",
                  percentile(resetAnswers, 0.5), "ms", 0});
  rows.push_back({"attack: the resetting client's T 1 answered RPRT 0, of " +
                      std::to_string(keyed.resets.size()),
                  static_cast<double>(keyedResets.size()), "", 0});
  rows.push_back({"attack: hub's CPU over the run (of one core)", cpuRun, "%", kCpuGoalPercent});
  rows.push_back({"attack: hub's resident peak (VmHWM)", rssMiB, "MiB", kRssGoalMiB});
  rows.push_back({"attack: frames at the radio from a web page",
                  static_cast<double>(total(fromPages)), "", 0, true});
  rows.push_back({"attack: frames at the radio nobody wrote whole", static_cast<double>(invented),
                  "", 0, true});
  rows.push_back({"attack: frames lost (written or answered, not at the radio)",
                  static_cast<double>(lost), "", 0, true});
  rows.push_back({"attack: connections the hub refused (its report lines)",
                  static_cast<double>(refused), "", 0});
  rows.push_back({"attack: connections the hub ended (its client_ended lines)",
                  static_cast<double>(eventCount("client_ended")), "", 0});
  rows.push_back({"attack: slow connections open at the end, of " + std::to_string(slowCount),
                  static_cast<double>(slowOpen), "", 0});
  rows.push_back(
      {"attack: held bodies' connections open at the end, of " + std::to_string(kHeldBodies),
       static_cast<double>(attackers.tally(Attackers::kHeld).openAtEnd), "", 0});
  rows.push_back({"attack: radio's line busy", busyShare(fixture.hubLines), "%", 0});
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<Row> rows;
  auto soakLength = std::chrono::seconds(120);
  auto loadLength = std::chrono::seconds(90);
  auto attackLength = std::chrono::seconds(60);
  int loopers = kLoopers;
  bool soakOnly = false;
  bool loadOnly = false;
  bool attackOnly = false;
  std::optional<std::chrono::seconds> flrigOnly;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--flrig-poll") {
      flrigOnly = kFlrigPollDefault;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
        const long seconds = std::strtol(argv[++i], nullptr, 10);
        if (seconds < 1 || seconds > 3600) {
          std::fprintf(stderr, "hub_bench: --flrig-poll takes a number of seconds, 1 to 3600\n");
          return 2;
        }
        flrigOnly = std::chrono::seconds(seconds);
      }
    } else if (arg == "--soak-only") {
      soakOnly = true;
    } else if (arg == "--loopers" && i + 1 < argc) {
      loopers = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
      if (loopers < 0 || loopers > 200) {
        std::fprintf(stderr, "hub_bench: --loopers takes a number, 0 to 200\n");
        return 2;
      }
    } else if (arg == "--load") {
      loadOnly = true;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
        const long seconds = std::strtol(argv[++i], nullptr, 10);
        if (seconds < 10 || seconds > 3600) {
          std::fprintf(stderr, "hub_bench: --load takes a number of seconds, 10 to 3600\n");
          return 2;
        }
        loadLength = std::chrono::seconds(seconds);
      }
    } else if (arg == "--attack") {
      attackOnly = true;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
        const long seconds = std::strtol(argv[++i], nullptr, 10);
        if (seconds < 10 || seconds > 600) {
          std::fprintf(stderr, "hub_bench: --attack takes a number of seconds, 10 to 600\n");
          return 2;
        }
        attackLength = std::chrono::seconds(seconds);
      }
    } else if (arg == "--soak" || (soakOnly && std::isdigit(static_cast<unsigned char>(arg[0])))) {
      const char* value = arg == "--soak" ? (i + 1 < argc ? argv[++i] : "") : argv[i];
      const long seconds = std::strtol(value, nullptr, 10);
      // Every frame of the bursts carries its own number, up to 9999 of them.
      if (seconds < 10 || seconds > 990) {
        std::fprintf(stderr, "hub_bench: --soak takes a number of seconds, 10 to 990\n");
        return 2;
      }
      soakLength = std::chrono::seconds(seconds);
    } else {
      std::fprintf(stderr,
                   "usage: hub_bench [--soak SECONDS] [--soak-only [SECONDS]] [--load [SECONDS]] "
                   "[--loopers N] [--flrig-poll [SECONDS]] [--attack [SECONDS]]\n");
      return 2;
    }
  }
  if (loadOnly + soakOnly + attackOnly > 1) {
    std::fprintf(stderr, "hub_bench: --load, --soak-only and --attack each run one part alone\n");
    return 2;
  }
  if (attackOnly) {
    const std::vector<Row> attacked = attack(attackLength);
    printRows(attacked);
    return attacked.empty() ? 1 : 0;
  }
  if (flrigOnly) {
    const FlrigPollResult polled = flrigPoll(*flrigOnly);
    printRows(polled.rows);
    return polled.ok ? 0 : 1;
  }
  if (loadOnly) {
    const std::vector<Row> loaded = load(loadLength, loopers);
    printRows(loaded);
    return loaded.empty() ? 1 : 0;
  }
  if (soakOnly) {
    const SoakResult result = soak(soakLength);
    printRows(result.rows);
    return result.ok ? 0 : 1;
  }

  const QStringList simArgs = {"--real-time"};
  std::printf("virtual radio: real-time pacing at 4800 baud\n");

  {
    HubFixture direct;
    if (!direct.startSim(simArgs)) {
      std::printf("the virtual radio did not start\n");
      return 1;
    }
    const std::vector<double> own = exchanges(direct.radioLink(), 0x100);
    if (!direct.startHub()) {
      std::printf("the hub did not start\n");
      return 1;
    }
    const std::vector<double> through = exchanges(direct.catPort(0), 0x400);
    const double ownMedian = percentile(own, 0.5);
    rows.push_back({"EEPROM read, radio's own round trip, median", ownMedian, "ms", 0});
    rows.push_back({"EEPROM read through the hub, median", percentile(through, 0.5), "ms", 0});
    rows.push_back({"hub adds, median", percentile(through, 0.5) - ownMedian, "ms", 1});
    rows.push_back({"hub adds, p99 (p99 through the hub - own median)",
                    percentile(through, 0.99) - ownMedian, "ms", 5});
  }

  {
    HubFixture loaded;
    if (!loaded.start({}, simArgs)) {
      std::printf("the virtual radio or the hub did not start\n");
      return 1;
    }
    std::vector<std::vector<double>> answers(kPollClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPollClients; ++i)
      threads.emplace_back([&, i] { answers[i] = poll(loaded.port()); });
    for (std::thread& t : threads) t.join();
    loaded.hub.terminate();
    loaded.hub.waitForFinished(5000);
    const double busy = busyShare(loaded.hubLines);
    for (int i = 0; i < kPollClients; ++i)
      rows.push_back(
          {"3 clients polling f m t v / 100 ms: client " + std::to_string(i + 1) + " median answer",
           percentile(answers[i], 0.5), "ms", 50});
    std::vector<double> all;
    for (const auto& a : answers) all.insert(all.end(), a.begin(), a.end());
    rows.push_back(
        {"3 clients polling: 90th percentile answer, all clients", percentile(all, 0.9), "ms", 0});
    rows.push_back({"3 clients polling: radio's line busy", busy, "%", 60});
  }

  const FlrigPollResult flrigPolled = flrigPoll(kFlrigPollInFullRun);
  rows.insert(rows.end(), flrigPolled.rows.begin(), flrigPolled.rows.end());

  const SoakResult soaked = soak(soakLength);
  rows.insert(rows.end(), soaked.rows.begin(), soaked.rows.end());
  const std::vector<Row> loaded = load(loadLength, loopers);
  rows.insert(rows.end(), loaded.begin(), loaded.end());
  const std::vector<Row> attacked = attack(attackLength);
  rows.insert(rows.end(), attacked.begin(), attacked.end());
  printRows(rows);
  return 0;
}
