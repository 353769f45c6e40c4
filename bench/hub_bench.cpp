// What catdeck-hub costs: the time it adds to an exchange over the radio's own round trip, how
// three network clients polling together are served, the load fldigi's poll over the flrig face
// puts on the radio's line, and a soak: the field's mix of programs for minutes, with the radio's
// port vanishing once and the radio silent once; all against the virtual radio paced as the
// radio is (--real-time).
//
//   hub_bench                      everything, fldigi's poll for 20 s, the soak for 2 minutes
//   hub_bench --soak SECONDS       the soak for that long
//   hub_bench --soak-only [SECONDS]
//   hub_bench --flrig-poll [SECONDS]   only fldigi's poll, for that long (60 s)

#include "support/hub_fixture.hpp"
#include "support/xmlrpc_client.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
  double target;  // at most; 0: reported only
};

void printRows(const std::vector<Row>& rows) {
  std::printf("\n%-60s %10s %-3s %8s  %s\n", "figure", "measured", "", "target", "met");
  for (const Row& row : rows) {
    char target[32] = "-";
    if (row.target > 0) std::snprintf(target, sizeof target, "<= %g", row.target);
    const char* met = row.value < -0.5          ? "no data"
                      : row.target <= 0         ? "-"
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<Row> rows;
  auto soakLength = std::chrono::seconds(120);
  bool soakOnly = false;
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
                   "usage: hub_bench [--soak SECONDS] [--soak-only [SECONDS]] "
                   "[--flrig-poll [SECONDS]]\n");
      return 2;
    }
  }
  if (flrigOnly) {
    const FlrigPollResult polled = flrigPoll(*flrigOnly);
    printRows(polled.rows);
    return polled.ok ? 0 : 1;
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
  printRows(rows);
  return 0;
}
