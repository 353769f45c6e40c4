// What catdeck-hub costs: the time it adds to an exchange over the radio's own round trip, how
// three network clients polling together are served, the load fldigi's poll over the flrig face
// puts on the radio's line, a soak: the field's mix of programs for minutes, with the radio's port
// vanishing once and the radio silent once, and a load: more clients than the line can serve, a
// flood, a byte-by-byte writer and a hub paused now and then; all against the virtual radio paced
// as the radio is (--real-time).
//
//   hub_bench                      everything, fldigi's poll for 20 s, the soak for 2 minutes,
//                                  the load for 90 s
//   hub_bench --soak SECONDS       the soak for that long
//   hub_bench --soak-only [SECONDS]
//   hub_bench --flrig-poll [SECONDS]   only fldigi's poll, for that long (60 s)
//   hub_bench --load [SECONDS]     only the load, for that long (90 s unless given)
//   hub_bench --loopers N          the load with N clients looping F (50 unless given)

#include "protocol/cat_frame.hpp"
#include "protocol/cat_vocabulary.hpp"
#include "support/hub_fixture.hpp"
#include "support/xmlrpc_client.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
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

// The line's busy share the hub printed when it stopped: "radio line busy N ms of M ms (P %)".
double busyShare(catdeck::test::Lines& hubLines) {
  double busy = -1;
  for (const std::string& line : hubLines.all())
    if (line.rfind("radio line busy", 0) == 0 && line.find('(') != std::string::npos)
      busy = std::atof(line.c_str() + line.find('(') + 1);
  return busy;
}

// ---- fldigi's poll over the flrig face ----

constexpr auto kFlrigPollPeriod = std::chrono::milliseconds(300);
constexpr auto kFlrigPollDefault = std::chrono::seconds(60);
constexpr auto kFlrigPollInFullRun = std::chrono::seconds(20);
// What fldigi's rig control "flrig" asks at every poll, in its order.
constexpr const char* kFldigiPoll[] = {"rig.get_mode",   "rig.get_bw",    "rig.get_vfo",
                                       "rig.get_smeter", "rig.get_notch", "rig.cwio_get_wpm"};

struct FlrigPollResult {
  std::vector<Row> rows;
  bool ok = false;  // every call answered with a value
};

// One client on one kept-alive connection making fldigi's calls every period, each waiting for
// its answer; the answer times of every call, and the line's busy share once the hub stopped.
FlrigPollResult flrigPoll(std::chrono::seconds length) {
  FlrigPollResult result;
  HubFixture fixture;
  if (!fixture.start({}, {"--real-time"})) {
    std::printf("the virtual radio or the hub did not start\n");
    return result;
  }
  std::vector<double> times;
  int calls = 0, failed = 0;
  {
    XmlRpcClient client(fixture.flrigPort());
    const auto end = Clock::now() + length;
    for (auto next = Clock::now(); client.ok() && next < end; next += kFlrigPollPeriod) {
      std::this_thread::sleep_until(next);
      for (const char* method : kFldigiPoll) {
        const auto start = Clock::now();
        const catdeck::test::XmlRpcOutcome outcome = client.call(method);
        ++calls;
        if (!outcome.value) {
          ++failed;
          continue;
        }
        times.push_back(ms(Clock::now() - start));
      }
      next = std::max(next, Clock::now() - kFlrigPollPeriod);  // no catching up after a slow poll
    }
  }
  fixture.hub.terminate();
  fixture.hub.waitForFinished(5000);
  std::printf("fldigi's poll: %lld s, %d calls, %d without a value\n",
              static_cast<long long>(length.count()), calls, failed);
  result.ok = calls > 0 && failed == 0;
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
Keyed key(int port, Clock::time_point end) {
  Keyed keyed;
  NetClient client(port);
  while (client.ok() && Clock::now() < end) {
    const Answer on = request(client, "T 1\n", 1);
    if (on.reply == "RPRT 0\n") keyed.done.push_back(commandKey(catdeck::kOpPttOn));
    keyed.errors += on.error;
    std::this_thread::sleep_for(kKeyHold);
    keyed.offSent.push_back(Clock::now());
    const Answer off = request(client, "T 0\n", 1);
    if (off.reply == "RPRT 0\n") keyed.done.push_back(commandKey(catdeck::kOpPttOff));
    keyed.errors += off.error;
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
  for (const std::string& line : hubLines.all())
    if (const std::size_t at = line.find(text); at != std::string::npos)
      wait = std::atof(line.c_str() + at + text.size());
  return wait;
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
  std::vector<Looped> loopers(static_cast<std::size_t>(loopersCount));
  std::vector<std::vector<Answer>> light(kLightPollers);
  Keyed keyed;
  std::vector<Written> flooded, bytewise;
  std::vector<std::thread> threads;
  const int port = fixture.port();
  for (int i = 0; i < loopersCount; ++i)
    threads.emplace_back([&, i] { loopers[static_cast<std::size_t>(i)] = loopF(port, i, end); });
  for (auto& answers : light) threads.emplace_back([&] { answers = pollLightly(port, end); });
  threads.emplace_back([&] { keyed = key(port, end); });
  threads.emplace_back([&] { flooded = flood(fixture.catPort(0), end); });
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
  std::map<FrameKey, int> written, implied;
  for (const auto* frames : {&flooded, &bytewise})
    for (const Written& w : *frames) ++written[w.key];
  int loopAnswers = 0, loopBusy = 0, loopOther = 0;
  std::vector<double> loopTimes;
  for (const Looped& l : loopers) {
    for (const FrameKey k : l.done) ++implied[k];
    for (const Answer& a : l.answers) {
      ++loopAnswers;
      loopTimes.push_back(a.ms);
      if (a.error && a.reply.rfind("RPRT -5", 0) != 0) ++loopOther;
    }
    loopBusy += l.busy;
  }
  for (const FrameKey k : keyed.done) ++implied[k];
  std::vector<double> lightTimes;
  std::map<FrameKey, int> reads;  // how many reads the pollers' requests may each have caused
  for (const auto& answers : light)
    for (const Answer& a : answers) {
      lightTimes.push_back(a.ms);
      ++reads[commandKey(a.line == "f\n" ? catdeck::kOpReadFrequency : catdeck::kOpReadTxStatus)];
    }

  // The drain: what the hub accepted still goes out.
  const auto seenCount = [&](const std::vector<RadioLog::Frame>& frames) {
    std::map<FrameKey, int> seen;
    for (const RadioLog::Frame& f : frames) ++seen[f.key];
    return seen;
  };
  const auto missing = [&] {
    const std::map<FrameKey, int> seen = seenCount(radio.frames());
    int count = 0;
    for (const auto& [k, n] : written) {
      const auto it = seen.find(k);
      count += std::max(0, n - (it == seen.end() ? 0 : it->second));
    }
    return count;
  };
  const char* drainEnd = "every frame written reached the radio";
  for (auto lastFrame = Clock::now(); missing() > 0;) {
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
  const double drainS = std::chrono::duration<double>(Clock::now() - stopped).count();
  const double rssMiB = residentPeakMiB(hubPid);
  fixture.hub.terminate();  // it prints its stats line as it stops
  fixture.hub.waitForFinished(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the radio's last lines
  const std::vector<RadioLog::Frame> frames = radio.frames();
  const std::map<FrameKey, int> seen = seenCount(frames);

  // Invented: frames at the radio beyond what the programs wrote, the requests answered RPRT 0
  // imply and the pollers' reads. Lost: frames written, or sets answered RPRT 0, not at the radio.
  int invented = 0, lostWritten = 0, lostImplied = 0;
  std::map<FrameKey, int> inventedFrames;
  for (const auto& [k, n] : seen) {
    const auto allowed = [&](const std::map<FrameKey, int>& m) {
      const auto it = m.find(k);
      return it == m.end() ? 0 : it->second;
    };
    const int extra = n - allowed(written) - allowed(implied) - allowed(reads);
    if (extra > 0) {
      invented += extra;
      inventedFrames[k] = extra;
    }
  }
  for (const auto* expected : {&written, &implied})
    for (const auto& [k, n] : *expected) {
      const auto it = seen.find(k);
      const int shortBy = std::max(0, n - (it == seen.end() ? 0 : it->second));
      (expected == &written ? lostWritten : lostImplied) += shortBy;
    }

  // Each numbered frame from its write to the radio: the byte-by-byte writer's, and the flood's.
  const auto longestToRadio = [&](const std::vector<Written>& writtenFrames) {
    std::map<FrameKey, std::deque<Clock::time_point>> at;
    for (const RadioLog::Frame& f : frames) at[f.key].push_back(f.at);
    double longest = -1;
    for (const Written& w : writtenFrames) {
      auto& times = at[w.key];
      if (times.empty()) continue;  // lost: counted above
      longest = std::max(longest, ms(times.front() - w.at));
      times.pop_front();
    }
    return longest;
  };
  const double byteWait = longestToRadio(bytewise);
  const double floodWait = longestToRadio(flooded);

  // PTT off: from sending T 0 until its frame is at the radio; apart, those the hub was paused
  // during (it cannot send while it is stopped).
  const FrameKey pttOffKey = commandKey(catdeck::kOpPttOff);
  std::vector<double> pttOff, pttOffUnpaused;
  int pttOffMissing = 0;
  {
    std::size_t from = 0;
    for (const Clock::time_point sent : keyed.offSent) {
      while (from < frames.size() && (frames[from].key != pttOffKey || frames[from].at < sent))
        ++from;
      if (from == frames.size()) {
        ++pttOffMissing;
        continue;
      }
      const Clock::time_point seenAt = frames[from++].at;
      pttOff.push_back(ms(seenAt - sent));
      if (std::none_of(pauses.begin(), pauses.end(),
                       [&](const FaultWindow& p) { return p.from < seenAt && p.to > sent; }))
        pttOffUnpaused.push_back(pttOff.back());
    }
  }

  std::printf(
      "load: %zu pauses; written: %zu frames on the flooded port, %zu byte by byte; %d sets of "
      "the loopers answered RPRT 0, %d RPRT -5, %d other errors; the keyer's T 0 sent %zu "
      "times (%d errors); drained %.1f s after the clients stopped (%s)\n",
      pauses.size(), flooded.size(), bytewise.size(), loopAnswers - loopBusy - loopOther, loopBusy,
      loopOther, keyed.offSent.size(), keyed.errors, drainS, drainEnd);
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
  for (const char* line : {"f\n", "t\n"}) {
    std::vector<double> times;
    int errors = 0;
    for (const auto& answers : light)
      for (const Answer& a : answers)
        if (a.line == line) {
          times.push_back(a.ms);
          errors += a.error;
        }
    std::printf("load: the pollers' %c: median %.1f ms, p99 %.1f ms, longest %.1f ms, %d errors\n",
                line[0], percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1),
                errors);
  }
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
  rows.push_back({"load: other clients (f, t / 1 s), p99 answer", percentile(lightTimes, 0.99),
                  "ms", kOtherAnswerGoalMs});
  const std::string loopersName = "load: " + std::to_string(loopersCount) + " clients looping F, ";
  rows.push_back({loopersName + "median answer", percentile(loopTimes, 0.5), "ms", 0});
  rows.push_back({loopersName + "p99 answer", percentile(loopTimes, 0.99), "ms", 0});
  rows.push_back({loopersName + "answers RPRT -5", static_cast<double>(loopBusy), "", 0});
  rows.push_back({"load: radio's line busy", busyShare(fixture.hubLines), "%", 0});
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<Row> rows;
  auto soakLength = std::chrono::seconds(120);
  auto loadLength = std::chrono::seconds(90);
  int loopers = kLoopers;
  bool soakOnly = false;
  bool loadOnly = false;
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
                   "[--loopers N] [--flrig-poll [SECONDS]]\n");
      return 2;
    }
  }
  if (loadOnly && soakOnly) {
    std::fprintf(stderr, "hub_bench: --load and --soak-only each run one part alone\n");
    return 2;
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
  printRows(rows);
  return 0;
}
