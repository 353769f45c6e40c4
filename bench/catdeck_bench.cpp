// How fast catdeck does its job, against the line's own pace: five bytes at 4800 baud with two
// stop bits take 11.46 ms on the wire.

#include "serial/qt_serial_port.hpp"
#include "support/pty_pair.hpp"
#include "ui/my_form1.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

pid_t spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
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

void BM_ClickToBytes(benchmark::State& state) {
  catdeck::test::PtyPair line;
  catdeck::MyForm1 form(std::make_unique<catdeck::QtSerialPort>());
  form.show();
  form.comboBox1->setEditText(QString::fromStdString(line.path()));
  form.btnOpenComPort->click();
  if (!line.ok() || !QTest::qWaitForWindowExposed(&form)) {
    state.SkipWithError("no pseudo-terminal or no window");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    QTest::mouseClick(form.btnRigModeUsb, Qt::LeftButton);
    if (line.read(5, 2000).size() != 5) {
      state.SkipWithError("the frame did not arrive");
      return;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    samples.push_back(took.count() * 1e6);
  }
  state.counters["median_us"] = percentile(samples, 0.5);
  state.counters["p99_us"] = percentile(samples, 0.99);
}
BENCHMARK(BM_ClickToBytes)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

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

// Runs this program again as a window that reports when it is first shown and how much memory
// it holds once idle.
void BM_WindowStart(benchmark::State& state) {
  std::vector<double> starts, rss;
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    state.SkipWithError("cannot find this program");
    return;
  }
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) break;
    const auto start = Clock::now();
    const pid_t pid = spawn({self, "--window-start-child"}, out[1]);
    ::close(out[1]);
    FILE* report = ::fdopen(out[0], "r");
    double shownMs = -1, rssKb = -1;
    char word[32];
    while (std::fscanf(report, "%31s", word) == 1) {
      if (std::strcmp(word, "shown") == 0 && shownMs < 0)
        shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (std::strcmp(word, "rss_kb") == 0 && std::fscanf(report, "%lf", &rssKb) != 1) rssKb = -1;
    }
    std::fclose(report);
    if (!waitFor(pid) || shownMs < 0 || rssKb < 0) {
      state.SkipWithError("the window did not report");
      return;
    }
    starts.push_back(shownMs);
    rss.push_back(rssKb / 1024.0);
  }
  state.counters["start_ms"] = percentile(starts, 0.5);
  state.counters["idle_rss_mb"] = percentile(rss, 0.5);
}
BENCHMARK(BM_WindowStart)->Iterations(10)->Unit(benchmark::kMillisecond);

int windowStartChild(int argc, char** argv) {
  QApplication app(argc, argv);
  catdeck::MyForm1 form(std::make_unique<catdeck::QtSerialPort>());
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  std::printf("shown\n");
  std::fflush(stdout);
  QTest::qWait(1000);  // idle
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      std::printf("rss_kb %ld\n", kb);
    }
  }
  return 0;
}

// Prints the machine, keeps every run, then prints one table of figures against their targets.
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
      std::string unit;
      double target;  // at most; 0: no target, reported only
    };
    std::vector<Row> rows;
    auto counter = [&](const std::string& name, const std::string& key) {
      for (const auto& [runName, run] : runs_)
        if (runName.rfind(name, 0) == 0 && run.counters.count(key))
          return double(run.counters.at(key));
      return -1.0;
    };
    for (const auto& [runName, run] : runs_)
      if (runName.rfind("BM_FrameFromEntry", 0) == 0)
        rows.push_back({"frame from entry text", run.GetAdjustedRealTime(), "ns", 100});
    rows.push_back({"click to bytes, median", counter("BM_ClickToBytes", "median_us"), "us", 200});
    rows.push_back({"click to bytes, p99", counter("BM_ClickToBytes", "p99_us"), "us", 1000});
    rows.push_back({"click to bytes, median, share of 11.46 ms on the wire",
                    counter("BM_ClickToBytes", "median_us") / 11460.0 * 100, "%", 2});
    rows.push_back(
        {"catdeck-send freq 145725, median", counter("BM_OneShotSend", "send_ms"), "ms", 0});
    rows.push_back(
        {"minimal sender (floor), median", counter("BM_OneShotSend", "floor_ms"), "ms", 0});
    rows.push_back({"catdeck-send over floor", counter("BM_OneShotSend", "ratio"), "x", 2});
    rows.push_back(
        {"window start to first shown, median", counter("BM_WindowStart", "start_ms"), "ms", 0});
    rows.push_back(
        {"idle window resident memory", counter("BM_WindowStart", "idle_rss_mb"), "MiB", 0});

    std::printf("\n%-56s %12s %-4s %10s  %s\n", "figure", "measured", "", "target", "met");
    for (const Row& row : rows) {
      char target[32] = "-";
      if (row.target > 0) std::snprintf(target, sizeof target, "< %g", row.target);
      const char* met = row.value < 0            ? "no data"
                        : row.target <= 0        ? "-"
                        : row.value < row.target ? "yes"
                                                 : "NO";
      std::printf("%-56s %12.2f %-4s %10s  %s\n", row.what.c_str(), row.value, row.unit.c_str(),
                  target, met);
    }
  }

 private:
  std::map<std::string, Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--window-start-child") == 0)
    return windowStartChild(argc, argv);
  QApplication app(argc, argv);  // the click benchmark drives a real window
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
