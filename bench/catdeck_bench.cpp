// How fast catdeck does its job, against floors measured in the same run: a bare Qt window with
// the same controls, a minimal C sender and a plain Xlib client. The window figures are taken
// through a real X server (the DISPLAY that scripts/bench starts), with the real program.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "support/pty_pair.hpp"
#include "x_session.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using catdeck::bench::Clock;
using catdeck::bench::XSession;

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

double median(const std::vector<double>& samples) { return percentile(samples, 0.5); }

pid_t spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool waitFor(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Ends a window program as the desktop would at log-out.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The window programs compared: catdeck itself and the bare Qt window built with the benchmark.
std::vector<std::string> catdeckWindow() { return {CATDECK_PATH}; }
std::vector<std::string> bareWindow() { return {BARE_WINDOW_PATH}; }

void BM_FrameFromEntry(benchmark::State& state) {
  const std::string entries[] = {"145725", " +7074 ", "14074990", "430100"};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto unit = (i & 1) ? catdeck::FrequencyUnit::Hz : catdeck::FrequencyUnit::kHz;
    auto frame = catdeck::frame_for_frequency(entries[i++ & 3], unit);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_FrameFromEntry);

void BM_OneShotSend(benchmark::State& state) {
  catdeck::test::PtyPair line;
  std::vector<double> send, floor;
  auto timed = [&](const std::vector<std::string>& args, std::vector<double>& into) {
    const auto start = Clock::now();
    const bool ok = waitFor(spawn(args)) && line.read(5, 2000).size() == 5;
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return ok;
  };
  for (auto _ : state) {
    // Alternate, so that both see the same machine.
    if (!timed({CATDECK_SEND_PATH, "--port", line.path(), "freq", "145725"}, send) ||
        !timed({MINIMAL_SEND_PATH, line.path()}, floor)) {
      state.SkipWithError("a sender failed");
      return;
    }
  }
  state.counters["send_ms"] = percentile(send, 0.5);
  state.counters["floor_ms"] = percentile(floor, 0.5);
  state.counters["ratio"] = percentile(send, 0.5) / percentile(floor, 0.5);
}
BENCHMARK(BM_OneShotSend)->Iterations(40)->Unit(benchmark::kMillisecond);

// Proportional set size (shared pages split between the processes that map them) and private
// dirty memory, the part no other process shares and the kernel cannot drop.
struct Memory {
  double pssMiB = -1;
  double privateDirtyMiB = -1;
};

Memory memoryOf(pid_t pid) {
  Memory memory;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double kb = 0;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> kb) memory.pssMiB = kb / 1024;
    if (key == "Private_Dirty:" && rollup >> kb) memory.privateDirtyMiB = kb / 1024;
  }
  return memory;
}

using Figures = std::map<std::string, double>;

// Starts catdeck and the bare window in turn, each round beginning with the other, has
// `measure` take its figures from each once its window has appeared, ends it, and reports the
// median of each figure as a counter, the bare window's under "bare_" + its name.
template <class Measure>
void compareWindows(benchmark::State& state, Measure measure) {
  XSession x;
  if (!x.ok()) {
    state.SkipWithError(x.error().c_str());
    return;
  }
  std::map<std::string, std::vector<double>> samples;
  auto run = [&](const std::vector<std::string>& program, const std::string& prefix) {
    x.forget();
    const auto start = Clock::now();
    const pid_t pid = spawn(program, true);
    const XSession::Appearance seen = x.waitForNewWindow(start, 10000);
    const Figures figures = seen.paintedMs < 0 ? Figures{} : measure(pid, seen);
    stop(pid);
    for (const auto& [name, value] : figures) samples[prefix + name].push_back(value);
    return !figures.empty();
  };
  bool catdeckFirst = true;
  for (auto _ : state) {
    const bool ok = catdeckFirst ? run(catdeckWindow(), "") && run(bareWindow(), "bare_")
                                 : run(bareWindow(), "bare_") && run(catdeckWindow(), "");
    if (!ok) {
      state.SkipWithError("a window did not appear");
      return;
    }
    catdeckFirst = !catdeckFirst;
  }
  for (const auto& [name, values] : samples) state.counters[name] = median(values);
}

// From exec until the window is mapped, and until it is first drawn into.
void BM_WindowStart(benchmark::State& state) {
  compareWindows(state, [](pid_t, const XSession::Appearance& seen) {
    return Figures{{"mapped_ms", seen.mappedMs}, {"painted_ms", seen.paintedMs}};
  });
}
BENCHMARK(BM_WindowStart)->Iterations(30)->Unit(benchmark::kMillisecond);

// Proportional and private dirty memory of the window once shown and left alone for two seconds.
void BM_IdleMemory(benchmark::State& state) {
  compareWindows(state, [](pid_t pid, const XSession::Appearance&) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Memory memory = memoryOf(pid);
    if (memory.pssMiB < 0) return Figures{};
    return Figures{{"pss_mib", memory.pssMiB}, {"dirty_mib", memory.privateDirtyMiB}};
  });
}
BENCHMARK(BM_IdleMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// A point of the design layout (6 x 13 pixel cell, 834 x 361 client area) in a window that
// scaled the layout to its own font.
struct Scale {
  double x = 1, y = 1;
  int px(int designX) const { return static_cast<int>(std::lround(designX * x)); }
  int py(int designY) const { return static_cast<int>(std::lround(designY * y)); }
};

struct ClickFigures {
  std::vector<double> clickUs;    // press and release sent together, until the fifth byte
  std::vector<double> releaseUs;  // release sent after the button was held, until the fifth byte
};

// Where the clicks' frames arrive: next() waits for the window's next frame and tells when its
// fifth byte was read (nothing when none came within 2 s); quiet() is true when no other
// frame follows.
class Wire {
 public:
  virtual ~Wire() = default;
  virtual std::optional<Clock::time_point> next() = 0;
  virtual bool quiet() = 0;
};

// The pseudo-terminal's master, read by the measuring thread itself.
class PtyWire final : public Wire {
 public:
  explicit PtyWire(catdeck::test::PtyPair& line) : line_(line) {}
  std::optional<Clock::time_point> next() override {
    if (line_.read(5, 2000).size() != 5) return std::nullopt;
    return Clock::now();
  }
  bool quiet() override { return line_.drain(50).empty(); }

 private:
  catdeck::test::PtyPair& line_;
};

// A radio on the pseudo-terminal's master that answers the readout's reads as a radio at 4800
// baud would: each answer comes when request and answer would have crossed the line (the
// radio's own time not counted). Every other frame is a click's, timed when its fifth byte is
// read.
class AnsweringRadio final : public Wire {
 public:
  static constexpr int kRate = 4800;
  static constexpr int kBitsPerByte = 11;  // start, 8 data, 2 stop

  explicit AnsweringRadio(catdeck::test::PtyPair& line)
      : line_(line), thread_([this] { serve(); }) {}
  ~AnsweringRadio() override {
    stop_ = true;
    thread_.join();
  }
  // The longest read on the line: 0x03, five bytes each way.
  static double longestReadUs() { return 10.0 * kBitsPerByte * 1e6 / kRate; }
  int reads() const { return reads_; }

  std::optional<Clock::time_point> next() override {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(2), [&] { return !clicks_.empty(); }))
      return std::nullopt;
    const Clock::time_point at = clicks_.front();
    clicks_.pop_front();
    return at;
  }
  bool quiet() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex_);
    return clicks_.empty();
  }

 private:
  void serve() {
    std::vector<std::uint8_t> frame;
    while (!stop_) {
      pollfd pfd{line_.master(), POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      std::uint8_t byte = 0;
      if (::read(line_.master(), &byte, 1) != 1) continue;
      frame.push_back(byte);
      if (frame.size() < 5) continue;
      const auto at = Clock::now();
      const std::uint8_t opcode = frame[4];
      frame.clear();
      const std::size_t size = catdeck::answer_size(opcode).most;
      if (size == 0) {
        std::lock_guard lock(mutex_);
        clicks_.push_back(at);
        arrived_.notify_one();
        continue;
      }
      ++reads_;
      std::this_thread::sleep_for(
          std::chrono::microseconds((5 + size) * kBitsPerByte * 1'000'000 / kRate));
      // 7.074 MHz USB; S5; receiving; VFO A, no split.
      std::vector<std::uint8_t> answer = {0x00, 0x70, 0x74, 0x00, 0x01};
      if (opcode == catdeck::kOpReadRxStatus) answer = {0x05};
      if (opcode == catdeck::kOpReadTxStatus) answer = {0xFF};
      if (opcode == catdeck::kOpReadEeprom) answer = {0x80, 0x00};
      if (::write(line_.master(), answer.data(), answer.size()) < 0) continue;
    }
  }

  catdeck::test::PtyPair& line_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Clock::time_point> clicks_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
  std::thread thread_;
};

// Clicks on the USB button through the X server and times each frame until its fifth byte is
// read on the pseudo-terminal: first with press and release sent together, then as a hand
// clicks, the release following the press after a moment. The window is left alone between
// clicks, so each starts on a settled window: 30 ms, or up to `spreadMs` more, drawn at random
// (with a fixed seed), so that the clicks fall at every moment of the readout's polling.
bool clickToWire(XSession& x, unsigned long window, const Scale& scale, Wire& wire, int clicks,
                 ClickFigures& figures, int spreadMs = 0) {
  using std::chrono::milliseconds;
  x.moveTo(window, scale.px(288 + 40), scale.py(203 + 15));
  std::minstd_rand random(14);
  auto timedUs = [&](auto&& act, std::vector<double>& into) {
    std::this_thread::sleep_for(milliseconds(30 + (spreadMs > 0 ? random() % spreadMs : 0)));
    const auto start = Clock::now();
    act();
    const auto arrived = wire.next();
    into.push_back(
        std::chrono::duration<double, std::micro>(arrived.value_or(Clock::now()) - start).count());
    return arrived.has_value();
  };
  for (int i = 0; i < clicks; ++i) {
    const bool arrived = timedUs(
        [&] {
          x.press();
          x.release();
        },
        figures.clickUs);
    if (!arrived) return false;
  }
  for (int i = 0; i < clicks; ++i) {
    x.press();
    if (!timedUs([&] { x.release(); }, figures.releaseUs)) return false;
  }
  return wire.quiet();
}

void BM_ClickToWire(benchmark::State& state) {
  XSession x;
  catdeck::test::PtyPair line;
  if (!x.ok() || !line.ok()) {
    state.SkipWithError(x.ok() ? line.error().c_str() : x.error().c_str());
    return;
  }
  const catdeck::CatFrame usb = catdeck::frame_for(catdeck::RigCommand::ModeUsb);
  constexpr int kClicks = 300;

  // The floors, clicked the same way: a plain Xlib client, and a plain Qt window with one
  // button, each writing the same frame on each click.
  auto floorClicks = [&](const char* program, ClickFigures& figures) {
    std::vector<std::string> command = {program, line.path()};
    for (std::uint8_t b : usb.bytes) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", b);
      command.push_back(hex);
    }
    x.forget();
    const pid_t floorPid = spawn(command, true);
    const XSession::Appearance floorSeen = x.waitForNewWindow(Clock::now(), 10000);
    // Being mapped is enough: the Xlib client draws nothing.
    PtyWire floorWire(line);
    const bool ok =
        floorSeen.window != 0 && clickToWire(x, floorSeen.window, {}, floorWire, kClicks, figures);
    stop(floorPid);
    return ok;
  };
  ClickFigures floor, qtFloor, catdeck;
  if (!floorClicks(XLIB_CLICK_PATH, floor) || !floorClicks(QT_CLICK_PATH, qtFloor)) {
    state.SkipWithError("a floor program's frames did not arrive");
    return;
  }
  PtyWire wire(line);

  // catdeck: type the port into the port box, press Open, then click USB.
  x.forget();
  const pid_t pid = spawn(catdeckWindow(), true);
  const XSession::Appearance seen = x.waitForNewWindow(Clock::now(), 10000);
  int width = 0, height = 0;
  if (seen.paintedMs < 0 || !x.size(seen.window, &width, &height)) {
    stop(pid);
    state.SkipWithError("catdeck's window did not appear");
    return;
  }
  const Scale scale{width / 834.0, height / 361.0};
  x.click(seen.window, scale.px(608 + 20), scale.py(217 + 10));
  x.type(line.path());
  x.click(seen.window, scale.px(717 + 35), scale.py(214 + 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  bool ok = true;
  for (auto _ : state) ok = ok && clickToWire(x, seen.window, scale, wire, kClicks, catdeck);
  stop(pid);
  if (!ok) {
    state.SkipWithError("catdeck's frames did not arrive (did the port open?)");
    return;
  }
  state.counters["click_median_us"] = median(catdeck.clickUs);
  state.counters["click_p99_us"] = percentile(catdeck.clickUs, 0.99);
  state.counters["release_median_us"] = median(catdeck.releaseUs);
  state.counters["release_p99_us"] = percentile(catdeck.releaseUs, 0.99);
  state.counters["floor_click_median_us"] = median(floor.clickUs);
  state.counters["floor_click_p99_us"] = percentile(floor.clickUs, 0.99);
  state.counters["floor_release_median_us"] = median(floor.releaseUs);
  state.counters["floor_release_p99_us"] = percentile(floor.releaseUs, 0.99);
  state.counters["qt_click_median_us"] = median(qtFloor.clickUs);
  state.counters["qt_click_p99_us"] = percentile(qtFloor.clickUs, 0.99);
  state.counters["qt_release_median_us"] = median(qtFloor.releaseUs);
  state.counters["qt_release_p99_us"] = percentile(qtFloor.releaseUs, 0.99);
}
BENCHMARK(BM_ClickToWire)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same clicks with the radio readout on: catdeck polls a radio that answers at 4800 baud,
// and a click that comes while a read is on the line goes out after its answer.
void BM_ClickToWireReadout(benchmark::State& state) {
  XSession x;
  catdeck::test::PtyPair line;
  if (!x.ok() || !line.ok()) {
    state.SkipWithError(x.ok() ? line.error().c_str() : x.error().c_str());
    return;
  }
  // The readout is turned on in the settings of a scratch configuration folder.
  char folder[] = "/tmp/catdeck-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string config = std::string(folder) + "/catdeck";
  ::mkdir(config.c_str(), 0700);
  std::ofstream(config + "/catdeck.conf") << "[radio]\nshow=true\nmodel=857\n";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  x.forget();
  const pid_t pid = spawn(catdeckWindow(), true);
  if (before)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  const XSession::Appearance seen = x.waitForNewWindow(Clock::now(), 10000);
  int width = 0, height = 0;
  if (seen.paintedMs < 0 || !x.size(seen.window, &width, &height)) {
    stop(pid);
    std::filesystem::remove_all(folder);
    state.SkipWithError("catdeck's window did not appear");
    return;
  }
  constexpr int kStripHeight = 70;
  const Scale scale{width / 834.0, height / (361.0 + kStripHeight)};
  AnsweringRadio radio(line);
  x.click(seen.window, scale.px(608 + 20), scale.py(217 + 10));
  x.type(line.path());
  x.click(seen.window, scale.px(717 + 35), scale.py(214 + 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ClickFigures catdeck;
  bool ok = true;
  const int readsBefore = radio.reads();
  // A read waits for the radio to take a command (60 ms), so clicks closer than that would
  // hold the reads off altogether; they come 30 to 530 ms apart.
  for (auto _ : state) ok = ok && clickToWire(x, seen.window, scale, radio, 120, catdeck, 500);
  const int reads = radio.reads() - readsBefore;
  stop(pid);
  std::filesystem::remove_all(folder);
  if (!ok || reads == 0) {
    state.SkipWithError(ok ? "catdeck did not poll" : "catdeck's frames did not arrive");
    return;
  }
  state.counters["click_median_us"] = median(catdeck.clickUs);
  state.counters["click_p99_us"] = percentile(catdeck.clickUs, 0.99);
  state.counters["release_median_us"] = median(catdeck.releaseUs);
  state.counters["release_p99_us"] = percentile(catdeck.releaseUs, 0.99);
  state.counters["reads"] = reads;
  state.counters["read_us"] = AnsweringRadio::longestReadUs();
}
BENCHMARK(BM_ClickToWireReadout)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps every run, then prints one table: each goal beside its floor and its target.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred)
        std::printf("%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
      runs_[run.benchmark_name()] = run;
    }
  }

  void PrintTable() const {
    struct Row {
      std::string what;
      double value;
      double floor;  // -1: none
      std::string unit;
      double limit;
      bool ofFloor;            // the limit is a multiple of the floor, not an absolute figure
      bool overFloor = false;  // the limit is added to the floor
    };
    auto counter = [&](const std::string& name, const std::string& key) {
      for (const auto& [runName, run] : runs_)
        if (runName.rfind(name, 0) == 0 && run.counters.count(key))
          return double(run.counters.at(key));
      return -1.0;
    };
    std::vector<Row> rows;
    for (const auto& [runName, run] : runs_)
      if (runName.rfind("BM_FrameFromEntry", 0) == 0)
        rows.push_back({"frame from entry text", run.GetAdjustedRealTime(), -1, "ns", 100, false});
    const char* start = "BM_WindowStart";
    rows.push_back({"1 window start, exec to mapped, median", counter(start, "mapped_ms"),
                    counter(start, "bare_mapped_ms"), "ms", 1.1, true});
    rows.push_back({"1 window start, exec to first paint, median", counter(start, "painted_ms"),
                    counter(start, "bare_painted_ms"), "ms", 1.1, true});
    const char* send = "BM_OneShotSend";
    rows.push_back({"2 catdeck-send freq 145725, median", counter(send, "send_ms"),
                    counter(send, "floor_ms"), "ms", 2, true});
    const char* click = "BM_ClickToWire";
    rows.push_back({"3 click to wire, press+release together, median",
                    counter(click, "click_median_us"), counter(click, "floor_click_median_us"),
                    "us", 2000, false});
    rows.push_back({"3 click to wire, press+release together, p99", counter(click, "click_p99_us"),
                    counter(click, "floor_click_p99_us"), "us", 5000, false});
    rows.push_back({"3 click to wire, held 30 ms, from release, median",
                    counter(click, "release_median_us"), counter(click, "floor_release_median_us"),
                    "us", 2000, false});
    rows.push_back({"3 click to wire, held 30 ms, from release, p99",
                    counter(click, "release_p99_us"), counter(click, "floor_release_p99_us"), "us",
                    5000, false});
    // With the readout on, the median may grow by one read's time on the line at most.
    const char* readout = "BM_ClickToWireReadout";
    const double readUs = counter(readout, "read_us");
    rows.push_back({"3 readout on: press+release together, median",
                    counter(readout, "click_median_us"), counter(click, "click_median_us"), "us",
                    counter(click, "click_median_us") + readUs, false});
    rows.push_back({"3 readout on: held 30 ms, from release, median",
                    counter(readout, "release_median_us"), counter(click, "release_median_us"),
                    "us", counter(click, "release_median_us") + readUs, false});
    const char* idle = "BM_IdleMemory";
    rows.push_back({"4 idle window, proportional set size (PSS)", counter(idle, "pss_mib"),
                    counter(idle, "bare_pss_mib"), "MiB", 1.1, true});
    rows.push_back({"4 idle window, private dirty", counter(idle, "dirty_mib"),
                    counter(idle, "bare_dirty_mib"), "MiB", 1, false, true});

    std::printf("\n%-50s %10s %10s %-4s %12s %7s  %s\n", "goal", "catdeck", "floor", "", "target",
                "ratio", "met");
    for (const Row& row : rows) {
      char floor[32] = "-", target[32], ratio[32] = "-";
      if (row.floor >= 0) std::snprintf(floor, sizeof floor, "%.2f", row.floor);
      if (row.floor > 0) std::snprintf(ratio, sizeof ratio, "%.2f", row.value / row.floor);
      std::snprintf(target, sizeof target,
                    row.ofFloor     ? "<= %g x floor"
                    : row.overFloor ? "<= floor + %g"
                                    : "<= %g",
                    row.limit);
      const double limit = row.ofFloor     ? row.limit * row.floor
                           : row.overFloor ? row.floor + row.limit
                                           : row.limit;
      const bool needsFloor = row.ofFloor || row.overFloor;
      const char* met = row.value < 0 || (needsFloor && row.floor <= 0) ? "no data"
                        : row.value <= limit                            ? "yes"
                                                                        : "NO";
      std::printf("%-50s %10.2f %10s %-4s %12s %7s  %s\n", row.what.c_str(), row.value, floor,
                  row.unit.c_str(), target, ratio, met);
    }

    // The click goals beside what a plain Qt button does with the same clicks in the same run:
    // the part of a click that is the toolkit's, not the program's.
    std::printf("\n%-50s %10s %10s\n", "plain Qt button (qt_click), same clicks", "catdeck",
                "Qt button");
    for (const auto& [what, key] : {std::pair{"press+release together, median", "click_median_us"},
                                    {"press+release together, p99", "click_p99_us"},
                                    {"held 30 ms, from release, median", "release_median_us"},
                                    {"held 30 ms, from release, p99", "release_p99_us"}})
      std::printf("%-50s %10.2f %10.2f us\n", what, counter(click, key),
                  counter(click, std::string("qt_") + key));
  }

 private:
  std::map<std::string, Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
