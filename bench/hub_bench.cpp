// What catdeck-hub costs: the time it adds to an exchange over the radio's own round trip, and
// how three network clients polling together are served, against the virtual radio paced as the
// radio is (--real-time).

#include "support/hub_fixture.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using catdeck::test::CatPort;
using catdeck::test::HubFixture;
using catdeck::test::NetClient;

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<Row> rows;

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
    double busy = -1;
    // "radio line busy N ms of M ms (P %)"
    for (const std::string& line : loaded.hubLines.all())
      if (line.rfind("radio line busy", 0) == 0 && line.find('(') != std::string::npos)
        busy = std::atof(line.c_str() + line.find('(') + 1);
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
  return 0;
}
