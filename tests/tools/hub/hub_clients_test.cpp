// The field's network clients through catdeck-hub, in front of the virtual radio answering as
// late as the radio does: their byte sequences replayed one request at a time, each reply read
// as one segment, and Hamlib's own clients as processes.

#include "support/hub_fixture.hpp"

#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <thread>

namespace catdeck::test {
namespace {

int toggles(const SimRadio& radio) {
  return static_cast<int>(std::count(radio.commands.begin(), radio.commands.end(), "VFO"));
}

class HubClientsTest : public ::testing::Test, public HubFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(start({}, {"--real-time", "--model", "857"})); }
};

struct Step {
  std::string send;
  std::string reply;  // "...x": a long reply that ends in x
};

struct Replay {
  const char* client;
  std::vector<Step> steps;
  int toggles;  // 0x81 frames at the radio meanwhile
  // The radio afterwards, when it matters: VFO, A's and B's frequency, B's mode, split.
  std::optional<std::tuple<std::string, qint64, qint64, std::string, bool>> radio;
};

// The NET client's open (Hamlib 4.5.5 asks the power first).
const std::vector<Step> kOpen = {
    {"\\get_powerstat\n", "1\n"},
    {"\\chk_vfo\n", "0\n"},
    {"\\dump_state\n", "...\ndone\n"},
    {"v\n", "VFOA\n"},
    {"f\n", "7074000\n"},
    {"V VFOB\n", "RPRT 0\n"},
    {"f\n", "145725000\n"},
    {"V VFOA\n", "RPRT 0\n"},
    {"s\n", "0\nVFOA\n"},
    {"m\n", "USB\n0\n"},
};

TEST_F(HubClientsTest, FieldClientSequencesReplayed) {
  const Replay replays[] = {
      {"NET client's open on a fresh hub: VFO B learnt with one toggle pair", kOpen, 2, {}},
      {"NET client's open again", kOpen, 0, {}},
      {"WSJT-X poll",
       {{"v\n", "VFOA\n"},
        {"s\n", "0\nVFOA\n"},
        {"f\n", "7074000\n"},
        {"m\n", "USB\n0\n"},
        {"t\n", "0\n"}},
       0,
       {}},
      {"WSJT-X \"Rig\" split: a TX frequency, then one with a mode, then PTT",
       {{"F 14074000.000000\n", "RPRT 0\n"},
        {"f\n", "14074000\n"},
        {"S 1 VFOB\n", "RPRT 0\n"},
        {"V VFOB\n", "RPRT 0\n"},
        {"f\n", "145725000\n"},
        {"V VFOA\n", "RPRT 0\n"},
        {"I 14075000.000000\n", "RPRT 0\n"},
        {"V VFOB\n", "RPRT 0\n"},
        {"f\n", "14075000\n"},
        {"V VFOA\n", "RPRT 0\n"},
        {"V VFOB\n", "RPRT 0\n"},
        {"F 14075000.000000\n", "RPRT 0\n"},
        {"V VFOA\n", "RPRT 0\n"},
        {"X USB -1\n", "RPRT 0\n"},
        {"T 1\n", "RPRT 0\n"},
        {"v\n", "VFOA\n"},
        {"s\n", "1\nVFOB\n"},
        {"t\n", "1\n"},
        {"T 0\n", "RPRT 0\n"}},
       // B's frequency, set by `I` a moment before, is not set again.
       4,
       std::tuple{"A", 14074000, 14075000, "USB", true}},
      {"gpredict duplex, naming VFOs",
       {{"\\set_vfo_opt 1\n", "RPRT 0\n"},
        {"\\chk_vfo\n", "1\n"},
        {"S 1 1\n", "RPRT 0\n"},
        {"i\n", "14075000\n"},
        {"I  435300000\n", "RPRT 0\n"},
        {"i\n", "435300000\n"},
        {"t\n", "0\n"},
        {"f\n", "14074000\n"},
        {"F  145800000\n", "RPRT 0\n"},
        {"f\n", "145800000\n"},
        {"F VFOA 145800000\n", "RPRT 0\n"},
        {"l VFOA STRENGTH\n", "-24\n"},
        {"T VFOA 0\n", "RPRT 0\n"}},
       2,
       std::tuple{"A", 145800000, 435300000, "USB", true}},
      {"cqrlog 2.5",
       {{"fmv\n", "145800000\nUSB\n0\nVFOA\n"},
        {"M USB 2400\n", "RPRT 0\n"},
        {"V VFOA\n", "RPRT 0\n"}},
       0,
       {}},
      {"cqrlog 2.6",
       {{"+\\chk_vfo\n", "ChkVFO: 0\n"},
        {"+\\dump_caps\n", "...\nCan send Voice:\tN\nOverall backend warnings: 0\nRPRT 0\n"},
        {"+f +m +v\n",
         "get_freq:\nFrequency: 145800000\nRPRT 0\nget_mode:\nMode: USB\nPassband: 0\nRPRT "
         "0\nget_vfo:\nVFO: VFOA\nRPRT 0\n"}},
       0,
       {}},
      {"fldigi",
       {{"f\n", "145800000\n"},
        {"m\n", "USB\n0\n"},
        {"T 2\n", "RPRT 0\n"},
        {"T 0\n", "RPRT 0\n"},
        {"T 3\n", "RPRT 0\n"},
        {"T 0\n", "RPRT 0\n"}},
       0,
       {}},
      {"WSJT-X exit",
       {{"T 0\n", "RPRT 0\n"}, {"v\n", "VFOA\n"}, {"S 0 VFOA\n", "RPRT 0\n"}, {"q\n", "RPRT 0\n"}},
       0,
       std::tuple{"A", 145800000, 435300000, "USB", false}},
  };
  for (const Replay& replay : replays) {
    SCOPED_TRACE(replay.client);
    const int before = toggles(settled_radio(simLines));
    NetClient client(port());
    ASSERT_TRUE(client.ok());
    for (const Step& step : replay.steps) {
      SCOPED_TRACE(step.send);
      client.send(step.send);
      const std::string reply = client.readSegment();
      if (step.reply.rfind("...", 0) == 0) {
        const std::string end = step.reply.substr(3);
        EXPECT_TRUE(reply.size() >= end.size() &&
                    reply.compare(reply.size() - end.size(), end.size(), end) == 0)
            << reply;
      } else {
        EXPECT_EQ(reply, step.reply);
      }
    }
    client.close();
    const SimRadio radio = settled_radio(simLines);
    EXPECT_EQ(toggles(radio) - before, replay.toggles);
    EXPECT_FALSE(radio.state["transmitting"].toBool());
    if (replay.radio) {
      const auto& [vfo, a, b, modeB, split] = *replay.radio;
      EXPECT_EQ(radio.state["vfo"].toString().toStdString(), vfo);
      EXPECT_EQ(radio.state["frequency_a_hz"].toInteger(), a);
      EXPECT_EQ(radio.state["frequency_b_hz"].toInteger(), b);
      EXPECT_EQ(radio.state["mode_b"].toString().toStdString(), modeB);
      EXPECT_EQ(radio.state["split"].toBool(), split);
    }
  }
  const std::vector<std::string> all = sim_radio(simLines).commands;
  EXPECT_EQ(std::count(all.begin(), all.end(), "UNKNOWN"), 0);
}

// gpredict keys with `T 1` and quits in the same packet, and unkeys the same way later.
TEST_F(HubClientsTest, ManualPttOfASatelliteProgram) {
  for (const bool on : {true, false}) {
    NetClient client(port());
    client.send(on ? "T 1\nq\n" : "T 0\nq\n");
    EXPECT_TRUE(client.waitClosed());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(settled_radio(simLines).state["transmitting"].toBool(), on);
  }
  EXPECT_EQ(hubLines.count("PTT left on"), 1);
  EXPECT_EQ(hubLines.count("PTT released"), 0);
}

// Hamlib's NET client as a process: straight to the hub, and through a second daemon
// chained in front of it.
class HubRigLibraryTest : public HubClientsTest {
 protected:
  void SetUp() override {
    rigctlPath = RIGCTL_PATH;
    if (rigctlPath.isEmpty() || QString(RIGCTLD_PATH).isEmpty())
      GTEST_SKIP() << "rigctl and rigctld are not installed";
    HubClientsTest::SetUp();
  }
  void TearDown() override {
    if (front.state() != QProcess::NotRunning) {
      front.terminate();
      if (!front.waitForFinished(3000)) front.kill();
      front.waitForFinished();
    }
  }
  QProcess front;
};

TEST_F(HubRigLibraryTest, ReadsNoToggleOnceBothVfosAreKnown) {
  ASSERT_EQ(rigctl({"f"}).out, "7074000\n");  // the first learns VFO B
  const int before = toggles(settled_radio(simLines));
  for (int i = 0; i < 2; ++i) {
    const Finished polled = rigctl({"f", "m", "v", "s", "t"});
    EXPECT_EQ(polled.exitCode, 0) << polled.err;
    EXPECT_EQ(polled.out, "7074000\nUSB\n0\nVFOA\n0\nVFOA\n0\n");
  }
  EXPECT_EQ(toggles(settled_radio(simLines)), before);
}

TEST_F(HubRigLibraryTest, ChainedDaemonReadsAndSetsThroughTheHub) {
  QTcpServer probe;  // a free port for the front daemon
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString frontPort = QString::number(probe.serverPort());
  probe.close();
  front.start(RIGCTLD_PATH, {"-m", "2", "-r", address(), "-T", "127.0.0.1", "-t", frontPort});
  ASSERT_TRUE(front.waitForStarted());
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    NetClient probeClient(frontPort.toInt());
    up = probeClient.ok();
  }
  ASSERT_TRUE(up);
  const Finished result =
      run_process(rigctlPath, {"-m",       "2",        "-r", "127.0.0.1:" + frontPort,
                               "F",        "14074000", "f",  "M",
                               "USB",      "0",        "m",  "S",
                               "1",        "VFOB",     "s",  "I",
                               "14075000", "i",        "X",  "USB",
                               "0",        "x",        "S",  "0",
                               "VFOA",     "s"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "14074000\nUSB\n0\n1\nVFOB\n14075000\nUSB\n0\n0\nVFOA\n");  // passbands: the radio's
  const SimRadio radio = settled_radio(simLines);
  EXPECT_EQ(radio.state["frequency_a_hz"].toInteger(), 14074000);
  EXPECT_EQ(radio.state["frequency_b_hz"].toInteger(), 14075000);
  EXPECT_EQ(radio.state["mode_b"].toString(), "USB");
  EXPECT_EQ(radio.state["vfo"].toString(), "A");
}

}  // namespace
}  // namespace catdeck::test
