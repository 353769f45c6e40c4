// catdeck-hub as a process in front of the virtual radio, with the field's clients as processes:
// Hamlib's command-line controller over TCP (its NET backend) and on a virtual port
// (its FT-857 driver), catdeck-send, and the project's TCP client module.

#include "net/client.h"
#include "support/hub_fixture.hpp"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

namespace catdeck::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One field of each frame the virtual radio took, in order.
std::vector<std::string> simFrames(Lines& lines, const char* field) {
  std::vector<std::string> values;
  for (const std::string& line : lines.all()) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (o["event"].toString() == "frame") values.push_back(o[field].toString().toStdString());
  }
  return values;
}

// The frames the virtual radio took, by their decoded command.
std::vector<std::string> simCommands(Lines& lines) { return simFrames(lines, "command"); }

// The lines the virtual radio printed for the frames it took, in order.
std::vector<std::string> simTexts(Lines& lines) { return simFrames(lines, "text"); }

// catdeck-send's words for `rounds` of mode CW, mode USB, lock, unlock, and what the virtual
// radio prints for each.
std::pair<QStringList, std::vector<std::string>> modeAndLockBurst(int rounds) {
  QStringList commands;
  std::vector<std::string> texts;
  for (int i = 0; i < rounds; ++i) {
    commands << "mode"
             << "cw"
             << "mode"
             << "usb"
             << "lock"
             << "unlock";
    for (const char* text : {"MODE CW", "MODE USB", "LOCK ON", "LOCK OFF"}) texts.push_back(text);
  }
  return {commands, texts};
}

int countOf(const std::vector<std::string>& values, const std::string& value) {
  return static_cast<int>(std::count(values.begin(), values.end(), value));
}

class HubProcessTest : public ::testing::Test, public HubFixture {
 protected:
  void SetUp() override {
    rigctlPath = RIGCTL_PATH;
    if (rigctlPath.isEmpty()) GTEST_SKIP() << "rigctl is not installed";
  }
};

// The cases that need no rigctl.
class HubFaultTest : public ::testing::Test, public HubFixture {};

TEST(HubRigctl, ReadsBackWhatItSetsOnEveryModel) {
  if (std::string(RIGCTL_PATH).empty()) GTEST_SKIP() << "rigctl is not installed";
  // Each set, then the reads that show it.
  const std::pair<QStringList, std::string> steps[] = {
      {{"F", "14074000", "f"}, "14074000\n"},
      {{"M", "CW", "0", "m"}, "CW\n0\n"},
      {{"M", "PKTUSB", "0", "m"}, "PKTUSB\n0\n"},
      {{"V", "VFOB", "v"}, "VFOB\n"},
      {{"F", "145500000", "M", "FM", "0", "f", "m"}, "145500000\nFM\n0\n"},
      {{"V", "VFOA", "v", "f", "m"}, "VFOA\n14074000\nPKTUSB\n0\n"},  // a mode per VFO
      {{"S", "1", "VFOB", "s"}, "1\nVFOB\n"},                         // split from the EEPROM
      {{"T", "1", "t", "s"}, "1\n1\nVFOB\n"},  // and from the TX status while transmitting
      {{"T", "0", "t"}, "0\n"},
      {{"S", "0", "VFOA", "s"}, "0\nVFOA\n"},
      {{"l", "STRENGTH"}, "-24\n"},  // the virtual radio's S-meter stands at S5
  };
  QStringList commands;
  std::string expected;
  for (const auto& [words, reply] : steps) {
    commands += words;
    expected += reply;
  }
  for (const std::string model : {"857", "897", "817", "818"}) {
    SCOPED_TRACE(model);
    HubFixture fixture;
    fixture.rigctlPath = RIGCTL_PATH;
    // What this checks is what is read back, not how fast: a loaded test machine (sanitizers,
    // parallel tests) must not turn a slow answer into a silent radio.
    ASSERT_TRUE(fixture.start({"--model", QString::fromStdString(model), "--timeout", "1000"}));
    const Finished polled = fixture.rigctl(commands);
    EXPECT_EQ(polled.exitCode, 0) << polled.err;
    EXPECT_EQ(polled.out, expected);
    EXPECT_TRUE(fixture.hubLines.waitFor(" gone"));
    EXPECT_EQ(fixture.hubLines.count(" baud, FT-" + model), 1);
    EXPECT_EQ(countOf(simCommands(fixture.simLines), "UNKNOWN"), 0);
  }
}

TEST_F(HubProcessTest, CatProgramsOnAVirtualPort) {
  ASSERT_TRUE(start());
  // Hamlib's FT-857 driver, as if the virtual port were the radio's.
  const Finished driver =
      run_process(rigctlPath, {"-m", "1022", "-r", catPort(0), "F", "7074000", "M", "USB", "0", "f",
                               "m", "V", "VFOB", "v", "V", "VFOA", "v", "t"});
  ASSERT_EQ(driver.exitCode, 0) << driver.err;
  EXPECT_EQ(driver.out, "7074000\nUSB\n0\nVFOB\nVFOA\n0\n");

  const Finished send =
      run_process(CATDECK_SEND_PATH, {"--port", catPort(1), "freq", "145725", "mode", "fm"});
  ASSERT_EQ(send.exitCode, 0) << send.err;
  EXPECT_EQ(rigctl({"f", "m"}).out, "145725000\nFM\n0\n");
  EXPECT_EQ(hubLines.count("client " + catPort(1).toStdString() + " connected"), 1);
  EXPECT_TRUE(hubLines.waitFor("client " + catPort(1).toStdString() + " gone"));
}

// Asked for, the trace shows each client's request and each frame that went to the radio.
TEST_F(HubProcessTest, TraceShowsRequestsAndFrames) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CATDECK_TRACE", "1");
  hub.setProcessEnvironment(environment);
  hub.setStandardErrorFile(dir() + "/hub.err");
  ASSERT_TRUE(start());
  const Finished read = rigctl({"f"});
  ASSERT_EQ(read.exitCode, 0);
  const Finished send = run_process(CATDECK_SEND_PATH, {"--port", catPort(1), "lock"});
  ASSERT_EQ(send.exitCode, 0) << send.err;
  Lines trace(dir() + "/hub.err");
  EXPECT_TRUE(trace.waitFor("catdeck-hub: tcp 127.0.0.1:"));
  EXPECT_TRUE(trace.waitFor("catdeck-hub: frame 00 00 00 00 03: sent"));
  EXPECT_TRUE(trace.waitFor("catdeck-hub: radio: "));  // its answer
  // The reply to the client, its line end shown.
  EXPECT_TRUE(trace.waitFor(" <- " + read.out.substr(0, read.out.find('\n')) + "\\n"));
  EXPECT_TRUE(trace.waitFor("catdeck-hub: " + catPort(1).toStdString() + ": 00 00 00 00 00"));
  EXPECT_TRUE(trace.waitFor("catdeck-hub: frame 00 00 00 00 00: sent"));
}

TEST_F(HubProcessTest, SeveralClientsAtOnceEachGetTheirOwnAnswers) {
  ASSERT_TRUE(start());
  // Both clients toggle to VFO B and back while they open; with both VFOs alike, every read
  // has one right answer whenever it comes.
  ASSERT_EQ(
      rigctl({"V", "VFOB", "F", "7074000", "M", "USB", "0", "V", "VFOA", "F", "7074000"}).exitCode,
      0);
  QStringList polls;
  for (int i = 0; i < 15; ++i)
    polls << "f"
          << "m"
          << "t";
  std::string expectedPolls;
  for (int i = 0; i < 15; ++i) expectedPolls += "7074000\nUSB\n0\n0\n";

  std::vector<std::unique_ptr<QProcess>> clients;
  auto launch = [&](const QString& program, const QStringList& args) {
    clients.push_back(std::make_unique<QProcess>());
    clients.back()->start(program, args);
  };
  launch(rigctlPath, QStringList{"-m", "2", "-r", address()} + polls);
  launch(rigctlPath, QStringList{"-m", "2", "-r", address()} + polls);
  launch(rigctlPath, QStringList{"-m", "1022", "-r", catPort(0)} + polls);
  // Frames no one reads back, so that the polls' answers stay the same: each must arrive whole.
  launch(CATDECK_SEND_PATH, {"--port", catPort(1), "lock", "unlock", "lock", "unlock"});
  for (auto& client : clients) {
    ASSERT_TRUE(client->waitForFinished(60000));
    EXPECT_EQ(client->exitCode(), 0) << client->readAllStandardError().toStdString();
  }
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clients[i]->readAllStandardOutput().toStdString(), expectedPolls);
  }
  ASSERT_TRUE(simLines.waitFor("LOCK"));
  const std::vector<std::string> commands = simCommands(simLines);
  EXPECT_EQ(countOf(commands, "LOCK"), 4);
  EXPECT_EQ(countOf(commands, "UNKNOWN"), 0);
  EXPECT_EQ(hubLines.count("stray"), 0);
  EXPECT_EQ(hubLines.count("partial"), 0);
}

TEST_F(HubFaultTest, TcpClientModuleReadsTheFrequency) {
  ASSERT_TRUE(start());
  NetClient setter(port());
  setter.send("F 14074000\n");
  ASSERT_EQ(setter.readLines(1), "RPRT 0\n");
  const std::string port = std::to_string(this->port());
  szServerName = "127.0.0.1";
  TcpPort = port.c_str();
  ASSERT_EQ(mojaConnect(), 1);
  mojaSend("f\n");
  ASSERT_EQ(mojaReceive(), 1);
  EXPECT_STREQ(rxMsg, "14074000\n");
  mojaDisconnect();
}

TEST_F(HubFaultTest, SilentRadioIsReportedOnceAndServedAgainWhenItAnswers) {
  ASSERT_TRUE(start());
  NetClient client(port());
  ASSERT_TRUE(client.ok());
  ASSERT_EQ(::kill(static_cast<pid_t>(sim.processId()), SIGSTOP), 0);
  for (int i = 0; i < 2; ++i) {
    QElapsedTimer timer;
    timer.start();
    client.send("f\n");
    EXPECT_EQ(client.readLines(1), "RPRT -5\n");
    EXPECT_LT(timer.elapsed(), 1500);  // 300 ms, with a margin for a loaded machine
  }
  // A CAT program gets nothing, as from a radio that is off.
  CatPort cat(catPort(0));
  ASSERT_TRUE(cat.ok());
  ASSERT_TRUE(cat.write({0, 0, 0, 0, 0xE7}));
  EXPECT_EQ(cat.read(1, 800), Bytes{});
  EXPECT_TRUE(hubLines.waitFor("radio silent"));

  ASSERT_EQ(::kill(static_cast<pid_t>(sim.processId()), SIGCONT), 0);
  EXPECT_TRUE(hubLines.waitFor("radio answers again"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client.send("t\n");
  EXPECT_EQ(client.readLines(1), "0\n");
  EXPECT_EQ(hubLines.count("radio silent"), 1);
  EXPECT_EQ(hubLines.count("radio answers again"), 1);
}

TEST_F(HubFaultTest, RadioPortVanishesAndIsReopenedWhenBack) {
  ASSERT_TRUE(start());
  stopSim();  // its pseudo-terminal goes, as a USB adapter unplugged
  ASSERT_TRUE(hubLines.waitFor("radio port lost"));
  NetClient client(port());
  client.send("f\n");
  EXPECT_EQ(client.readLines(1), "RPRT -6\n");

  ASSERT_TRUE(startSim());
  ASSERT_TRUE(hubLines.waitFor("radio port back", 5000));
  client.send("f\n");
  EXPECT_EQ(client.readLines(1), "7074000\n");
  EXPECT_EQ(hub.state(), QProcess::Running);
}

// Started by its settings file before the radio's port exists (a link to a device that is gone,
// as one made to a cable not plugged in), the hub waits: its virtual ports keep what programs
// write, network clients get RPRT -6, a path that will not open is told once, and it serves the
// radio as soon as it appears.
TEST_F(HubFaultTest, StartedBeforeItsRadioItWaitsAndServesOnceTheRadioAppears) {
  ASSERT_EQ(::symlink("/dev/pts/999999", radioLink().toLocal8Bit().constData()), 0);
  const QString settings = dir() + "/hub.conf";
  std::ofstream(settings.toStdString())
      << "# the radio's menu says 4800\nmodel = 817\nbaud = 9600\n";
  ASSERT_TRUE(startHub({"--config", settings, "--baud", "4800"}));  // the command line wins
  EXPECT_TRUE(hubLines.waitFor("waiting for the radio's port " + radioLink().toStdString()));
  NetClient client(port());
  client.send("f\n");
  EXPECT_EQ(client.readLines(1), "RPRT -6\n");
  CatPort cat(catPort(0));
  ASSERT_TRUE(cat.ok());
  ASSERT_TRUE(cat.write({0, 0, 0, 0, 0x00}));  // lock
  // Something that will not open comes first at the path: told once, and looked for again.
  const std::string link = radioLink().toStdString();
  const std::string file = dir().toStdString() + "/not-a-port";
  std::ofstream(file) << "not a port\n";
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_TRUE(hubLines.waitFor("cannot open the radio's port " + link + ": Port open failed: "));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_EQ(::unlink(link.c_str()), 0);

  ASSERT_TRUE(startSim());
  ASSERT_TRUE(hubLines.waitFor("radio " + radioLink().toStdString() + " at 4800 baud, FT-817"));
  EXPECT_TRUE(simLines.waitFor("LOCK ON"));
  client.send("f\n");
  EXPECT_EQ(client.readLines(1), "7074000\n");
  EXPECT_EQ(hubLines.count("waiting for"), 1);
  EXPECT_EQ(hubLines.count("cannot open"), 1);
  EXPECT_EQ(hubLines.count("radio port"), 0);  // neither lost nor back: it had not been there
}

TEST_F(HubFaultTest, PttIsReleasedWhenTheClientThatKeyedGoesAway) {
  ASSERT_TRUE(start());
  auto pttFrames = [this](int count) {
    for (int i = 0; i < 250 && countOf(simCommands(simLines), "PTT") < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return countOf(simCommands(simLines), "PTT");
  };
  {
    NetClient client(port());
    client.send("T 1\n");
    EXPECT_EQ(client.readLines(1), "RPRT 0\n");
  }
  EXPECT_TRUE(hubLines.waitFor("PTT released: tcp 127.0.0.1:"));
  EXPECT_EQ(pttFrames(2), 2);  // on, off
  {
    CatPort cat(catPort(0));
    ASSERT_TRUE(cat.write({0, 0, 0, 0, 0x08}));
    EXPECT_EQ(pttFrames(3), 3);
  }
  EXPECT_TRUE(hubLines.waitFor("PTT released: " + catPort(0).toStdString()));
  EXPECT_EQ(pttFrames(4), 4);
  // A reset connection (a program that crashed), its replies read or not, is gone at once.
  int frames = 4;
  for (const bool unread : {false, true}) {
    SCOPED_TRACE(unread ? "replies unread" : "replies read");
    NetClient client(port());
    client.send("T 1\n");
    if (unread)
      client.send("f\nm\nf\n");
    else
      EXPECT_EQ(client.readLines(1), "RPRT 0\n");
    EXPECT_EQ(pttFrames(frames + 1), frames + 1);
    const int released = hubLines.count("connection failed while transmitting");
    client.reset();
    for (int i = 0; i < 250 && hubLines.count("connection failed while transmitting") == released;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(hubLines.count("connection failed while transmitting"), released + 1);
    frames += 2;
    EXPECT_EQ(pttFrames(frames), frames);
  }
  NetClient reader(port());
  reader.send("t\n");
  EXPECT_EQ(reader.readLines(1), "0\n");
}

// A client may quit and leave the transmitter on; a stopping hub still unkeys it on its way out.
TEST_F(HubFaultTest, PttIsReleasedWhenTheHubStops) {
  ASSERT_TRUE(start());
  {
    NetClient client(port());
    client.send("T 1\nq\n");
    EXPECT_EQ(client.readLines(1), "RPRT 0\n");
  }
  ASSERT_TRUE(hubLines.waitFor("PTT left on: tcp 127.0.0.1:"));
  hub.terminate();  // a stop signal, as Ctrl+C
  ASSERT_TRUE(hub.waitForFinished(5000));
  EXPECT_TRUE(hubLines.waitFor("PTT released: the hub is stopping"));
  for (int i = 0; i < 100 && countOf(simCommands(simLines), "PTT") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(countOf(simCommands(simLines), "PTT"), 2);  // on, then off as the hub stopped
}

TEST_F(HubFaultTest, TransmitterKeyedLongerThanTheLimitIsUnkeyed) {
  ASSERT_TRUE(start({"--tx-limit", "1"}));
  NetClient client(port());
  client.send("T 1\n");
  EXPECT_EQ(client.readLines(1), "RPRT 0\n");
  EXPECT_TRUE(hubLines.waitFor("keyed longer than 1 s", 5000));
  client.send("t\n");
  EXPECT_EQ(client.readLines(1), "0\n");
}

TEST_F(HubFaultTest, BadInputCostsOnlyThatClient) {
  ASSERT_TRUE(start());
  NetClient flooder(port());
  NetClient garbage(port());
  NetClient good(port());
  // A megabyte in one line, binary, and a client that never reads what it asked for.
  ASSERT_TRUE(garbage.send(std::string(1 << 20, 'x') + "\n" + std::string("\x00\x01\xfe\n", 4)));
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "f\n";
  std::thread flood([&] { flooder.send(many); });
  // A half frame on a virtual port, completed too late: dropped, and the next frame is whole.
  CatPort cat(catPort(0));
  ASSERT_TRUE(cat.write({0, 0, 0}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(cat.write({0, 0, 0, 0, 0xF7}));
  EXPECT_EQ(cat.read(1), Bytes{0xFF});

  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    good.send("t\n");
    EXPECT_EQ(good.readLines(1), "0\n");
    EXPECT_LT(timer.elapsed(), 1500);
  }
  EXPECT_EQ(garbage.readLines(2), "RPRT -1\nRPRT -1\n");
  flooder.close();
  flood.join();
  EXPECT_TRUE(hubLines.waitFor("partial frame of 3 bytes dropped"));
  EXPECT_TRUE(hubLines.waitFor("line over"));
  EXPECT_EQ(hub.state(), QProcess::Running);
}

// A CAT program's burst through a virtual port, while a network client keys and unkeys.
TEST_F(HubFaultTest, BurstThroughAVirtualPortReachesTheRadioWholeAndOthersGetTheirTurns) {
  ASSERT_TRUE(start());
  // Within what the hub takes from one port before its writer waits.
  const auto [commands, expected] = modeAndLockBurst(3);
  QProcess sender;
  sender.start(CATDECK_SEND_PATH, QStringList{"--port", catPort(0)} + commands);
  ASSERT_TRUE(sender.waitForStarted());
  ASSERT_TRUE(simLines.waitFor("MODE CW"));
  NetClient keyer(port());
  for (const char* ptt : {"T 1\n", "T 0\n"}) {
    QElapsedTimer timer;
    timer.start();
    keyer.send(ptt);
    EXPECT_EQ(keyer.readLines(1), "RPRT 0\n") << ptt;
    EXPECT_LT(timer.elapsed(), 1500);  // a turn or two, with a margin for a loaded machine
  }
  ASSERT_TRUE(sender.state() == QProcess::NotRunning || sender.waitForFinished(30000));
  EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();

  // A sender closing its port in the middle of a frame, and the next one right after it.
  {
    CatPort quitter(catPort(0));
    ASSERT_TRUE(quitter.write({0x01, 0x40}));
  }
  EXPECT_TRUE(hubLines.waitFor("partial frame of 2 bytes dropped (its port closed)"));
  const Finished next =
      run_process(CATDECK_SEND_PATH, {"--port", catPort(0), "split", "on", "freq", "7074"});
  EXPECT_EQ(next.exitCode, 0) << next.err;

  // Each sender's frames whole and in its order; they share the line in turns.
  for (int i = 0; i < 1500 && simTexts(simLines).size() < expected.size() + 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> burst, after;
  for (const std::string& text : simTexts(simLines)) {
    if (text == "SPLIT ON" || text.rfind("FREQ", 0) == 0)
      after.push_back(text);
    else if (text.rfind("PTT", 0) != 0)
      burst.push_back(text);
  }
  EXPECT_EQ(burst, expected);
  EXPECT_EQ(after, (std::vector<std::string>{"SPLIT ON", "FREQ 7.07400 MHz"}));
  EXPECT_EQ(countOf(simCommands(simLines), "PTT"), 2);
}

// A sender that waits for each frame to leave (catdeck-send gives a write 500 ms) through a
// virtual port, far more frames than the hub takes at once, while a network client polls beside
// it: each frame waits about one turn of the busy clients, so none of its writes times out.
TEST_F(HubFaultTest, LongBurstBesideAPollerNeverTimesOut) {
  ASSERT_TRUE(start({}, {"--real-time"}));
  const auto [commands, expected] = modeAndLockBurst(40);
  // The sender first, alone on the line for a moment; then a poller shares it.
  QProcess sender;
  sender.start(CATDECK_SEND_PATH, QStringList{"--port", catPort(0)} + commands);
  ASSERT_TRUE(sender.waitForStarted());
  ASSERT_TRUE(simLines.waitFor("MODE CW"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::atomic<bool> sending = true;
  std::thread poller([this, &sending] {
    NetClient client(port());
    for (int i = 0; sending && i < 5000; ++i) {
      client.send("f\nm\n");
      client.readLines(3);
    }
  });
  sender.waitForFinished(30000);
  sending = false;
  poller.join();
  ASSERT_TRUE(sender.state() == QProcess::NotRunning || sender.waitForFinished(30000));
  EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
  auto taken = [this] {
    std::vector<std::string> burst;
    for (const std::string& text : simTexts(simLines))
      if (text.rfind("MODE ", 0) == 0 || text.rfind("LOCK ", 0) == 0) burst.push_back(text);
    return burst;
  };
  std::vector<std::string> burst = taken();
  for (int i = 0; i < 500 && burst.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    burst = taken();
  }
  EXPECT_EQ(burst, expected);
}

// However many connect, the hub keeps descriptors back for the radio's port and its virtual ports:
// a connection over its limit is told and closed, and a CAT program still gets its port.
TEST_F(HubFaultTest, ConnectionsOverTheDescriptorLimitAreRefused) {
  constexpr int kLimit = 200, kServed = kLimit - 64, kClients = kServed + 14;
  hub.setChildProcessModifier([] {
    const rlimit files{kLimit, kLimit};
    ::setrlimit(RLIMIT_NOFILE, &files);
  });
  ASSERT_TRUE(start());
  std::vector<std::unique_ptr<NetClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<NetClient>(port()));
  for (int i = kServed; i < kClients; ++i) {
    EXPECT_EQ(clients[i]->readLines(1), "RPRT -3\n");
    EXPECT_TRUE(clients[i]->waitClosed());
  }
  const std::string refused = "refused: " + std::to_string(kServed) + " connections are open";
  for (int i = 0; i < 250 && hubLines.count(refused) < kClients - kServed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(hubLines.count(refused), kClients - kServed);
  for (const int i : {0, kServed - 1}) {
    clients[i]->send("t\n");
    EXPECT_EQ(clients[i]->readLines(1), "0\n");
  }
  const Finished send = run_process(CATDECK_SEND_PATH, {"--port", catPort(0), "lock"});
  EXPECT_EQ(send.exitCode, 0) << send.err;
  clients.resize(kServed - 10);
  for (int i = 0; i < 250 && hubLines.count(" gone") < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  NetClient another(port());
  another.send("t\n");
  EXPECT_EQ(another.readLines(1), "0\n");
}

// The window, catdeck-send and the hub lock the device itself, whatever path each was given.
TEST_F(HubFaultTest, RadioHeldByTheHubIsRefusedToOthersByAnyPath) {
  ASSERT_TRUE(start());
  const QString device = QFileInfo(radioLink()).symLinkTarget();
  ASSERT_TRUE(device.startsWith("/dev/pts/")) << device.toStdString();
  const QString otherLink = dir() + "/another-link";
  ASSERT_EQ(::symlink(device.toLocal8Bit().constData(), otherLink.toLocal8Bit().constData()), 0);
  for (const QString& path : {device, otherLink, radioLink()}) {
    SCOPED_TRACE(path.toStdString());
    const Finished send = run_process(CATDECK_SEND_PATH, {"--port", path, "lock"});
    EXPECT_EQ(send.exitCode, 1);
    EXPECT_NE(send.err.find("Port isn't free"), std::string::npos) << send.err;
  }
  const Finished second = run_process(CATDECK_HUB_PATH,
                                      {"--radio", device, "--link", dir() + "/cat9", "--listen",
                                       "0", "--flrig-listen", "0", "--web-listen", "0"},
                                      5000);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("Port isn't free"), std::string::npos) << second.err;
  EXPECT_EQ(countOf(simCommands(simLines), "LOCK"), 0);
}

TEST_F(HubFaultTest, ClearErrorsForWhatItCannotUse) {
  ASSERT_TRUE(startSim());
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  const QString radio = radioLink();
  const QString link = dir() + "/link";
  const QString file = dir() + "/a-file";
  std::ofstream(file.toStdString()) << "not a port\n";
  struct Case {
    QStringList args;
    std::string message;
  };
  const QString settings = dir() + "/hub.conf";
  std::ofstream(settings.toStdString()) << "radio = " << radio.toStdString() << "\nport = 4532\n";
  const Case cases[] = {
      // A port that is there but is no serial port; one that is not there is waited for.
      {{"--radio", file, "--link", link, "--listen", "0"},
       "cannot open the radio's port " + file.toStdString() + ": Port open failed: "},
      {{"--config", dir() + "/none.conf"},
       "cannot read " + (dir() + "/none.conf").toStdString() + ": No such file or directory"},
      {{"--config", settings, "--link", link},
       settings.toStdString() + ":2: unknown setting 'port'"},
      {{"--radio", radio, "--link", link, "--listen",
        "127.0.0.1:" + QString::number(taken.serverPort())},
       "cannot listen on 127.0.0.1:" + std::to_string(taken.serverPort()) + ": "},
      {{"--radio", radio, "--link", file, "--listen", "0"},
       file.toStdString() + " exists and is not a symbolic link; not touching it"},
      {{"--radio", radio, "--link", radio, "--listen", "0"},
       radio.toStdString() + " is served by a running catdeck-sim or catdeck-hub"},
      {{"--radio", radio, "--listen", "nowhere:4532"}, "cannot listen on nowhere"},
      {{"--radio", radio, "--link", link, "--listen", "0.0.0.0:0"},
       "refusing to listen on 0.0.0.0: any host that reaches it could key the transmitter"},
      {{"--radio", radio, "--link", link, "--listen", "0", "--flrig-listen", "0.0.0.0:0"},
       "refusing to listen on 0.0.0.0: any host that reaches it could key the transmitter"},
      {{"--radio", radio, "--flrig-listen", "12345x"},
       "--flrig-listen is [ADDR:]PORT or none, not '12345x'"},
      {{"--radio", radio, "--model", "7300"}, "--model is 857, 897, 817 or 818, not '7300'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A port of its own for the flrig and web faces, where the case does not name one.
    QStringList args =
        c.args.contains("--flrig-listen") ? c.args : c.args + QStringList{"--flrig-listen", "0"};
    args += QStringList{"--web-listen", "0"};
    const Finished result = run_process(CATDECK_HUB_PATH, args);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err.rfind("catdeck-hub: " + c.message, 0), 0u) << result.err;
  }
  // Nothing left behind, and the file untouched.
  EXPECT_NE(::access(link.toLocal8Bit().constData(), F_OK), 0);
  std::string content;
  std::getline(std::ifstream(file.toStdString()), content);
  EXPECT_EQ(content, "not a port");
  EXPECT_NE(run_process(CATDECK_HUB_PATH, {"--help"}).out.find("127.0.0.1"), std::string::npos);
}

TEST_F(HubFaultTest, JsonLinesAndTheLinksRemovedOnExit) {
  ASSERT_TRUE(start({"--json"}));
  {
    NetClient client(port());
    client.send("f\n");
    EXPECT_EQ(client.readLines(1), "7074000\n");
  }
  ASSERT_TRUE(hubLines.waitFor("client_gone"));
  for (const std::string& line : hubLines.all()) {
    QJsonParseError error;
    QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  }
  hub.terminate();
  ASSERT_TRUE(hub.waitForFinished(5000));
  EXPECT_EQ(hub.exitCode(), 0);
  EXPECT_NE(::access(catPort(0).toLocal8Bit().constData(), F_OK), 0);
  EXPECT_NE(::access(catPort(1).toLocal8Bit().constData(), F_OK), 0);
}

// The bytes of a frame written one at a time, with the hub stopped for 300 ms between two of them
// (a loaded desktop): they were waiting when it came back, so they are no gap.
TEST_F(HubFaultTest, SlowWriterAcrossAPausedHubHasEveryFrameWhole) {
  ASSERT_TRUE(start());
  CatPort writer(catPort(0));
  ASSERT_TRUE(writer.ok());
  const Bytes frame = {0x01, 0x08, 0x00, 0x00, 0x01};  // 10.8 MHz
  constexpr int kFrames = 6;
  for (int f = 0; f < kFrames; ++f) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      ASSERT_TRUE(writer.write({frame[i]}));
      if (i == 1 && f % 2 == 0) {
        ::kill(static_cast<pid_t>(hub.processId()), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(static_cast<pid_t>(hub.processId()), SIGCONT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (int i = 0; i < 200 && simCommands(simLines).size() < kFrames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(simFrames(simLines, "bytes"), std::vector<std::string>(kFrames, "01 08 00 00 01"));
  EXPECT_EQ(hubLines.count("partial frame"), 0);
}

// Programs that open a port, write part of a frame and close it, each followed at once by one
// writing whole frames, with the hub now and then too busy to look: no frame reaches the radio
// that a program did not write whole, and none that one did is lost.
TEST_F(HubFaultTest, BackToBackOpenersNeverMakeAFrameNobodyWrote) {
  ASSERT_TRUE(start());
  const Bytes frames = {0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x85};
  const pid_t hubPid = static_cast<pid_t>(hub.processId());
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    const bool paused = round % 3 == 2;
    if (paused) ::kill(hubPid, SIGSTOP);
    std::thread openers([&] {
      {
        CatPort quitter(catPort(0));
        EXPECT_TRUE(quitter.write({0x00, 0x00, 0x01}));
      }
      CatPort sender(catPort(0));
      EXPECT_TRUE(sender.write(frames));
    });
    if (paused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(hubPid, SIGCONT);
    }
    openers.join();
  }
  std::vector<std::string> expected;
  for (int round = 0; round < kRounds; ++round) {
    expected.push_back("01 00 00 00 07");
    expected.push_back("00 00 00 00 85");
  }
  for (int i = 0; i < 300 && simFrames(simLines, "bytes").size() < expected.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Each program's frames in its order; the programs' frames share the line in turns.
  std::vector<std::string> seen = simFrames(simLines, "bytes");
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(hubLines.count("partial frame of 3 bytes dropped"), kRounds);
  EXPECT_EQ(hub.state(), QProcess::Running);
}

// A one-shot script: its commands, then its side of the connection shut; every reply comes back
// and every command reaches the radio before the hub closes it.
TEST_F(HubFaultTest, HalfClosingClientGetsEveryReply) {
  ASSERT_TRUE(start());
  NetClient script(port());
  ASSERT_TRUE(script.send("F 14074000\nf\nT 1\nT 0\n"));
  script.finishSending();
  EXPECT_EQ(script.readLines(4), "RPRT 0\n14074000\nRPRT 0\nRPRT 0\n");
  EXPECT_TRUE(script.waitClosed());
  const std::vector<std::string> commands = simCommands(simLines);
  EXPECT_EQ(countOf(commands, "PTT"), 2);
}

// A path that links to a pseudo-terminal another program serves is not the hub's to take.
TEST_F(HubFaultTest, LiveLinkOfAnotherProgramIsRefused) {
  ASSERT_TRUE(startSim());
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string path = (dir() + "/theirs").toStdString();
  ASSERT_EQ(::symlink(name, path.c_str()), 0);
  const Finished refused =
      run_process(CATDECK_HUB_PATH, {"--radio", radioLink(), "--link", QString::fromStdString(path),
                                     "--flrig-listen", "0", "--web-listen", "0"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "catdeck-hub: " + path + " links to " + name +
                             ", a pseudo-terminal another program serves; not touching it\n");
  EXPECT_EQ(QFileInfo(QString::fromStdString(path)).symLinkTarget().toStdString(), name);
  ::close(slave);
  ::close(master);
}

// A face's default port, held as another program would hold it. Other tests never listen on the
// defaults, but this one may run in several build folders at once: SO_REUSEPORT lets each copy
// hold the port beside the others, and the hub, which does not ask for it, finds the port taken
// by all alike. A program holding it without (a running flrig or rigctld) leaves it taken too.
class HeldPort {
 public:
  explicit HeldPort(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0;
    taken_ = held_ || errno == EADDRINUSE;
  }
  ~HeldPort() { ::close(fd_); }
  bool taken() const { return taken_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  bool taken_ = false;
};

// With their default ports taken (flrig running, a second hub), the faces nobody named are left
// out with a line that says so, in the output and on standard error for a service's journal;
// the virtual ports still serve. A face named on the command line or in the settings file, even
// at its default port, stops the start.
TEST_F(HubFaultTest, FaceWhoseDefaultPortIsTakenIsLeftOutUnlessNamed) {
  const HeldPort rigctld(4532), flrig(12345), web(8457);
  ASSERT_TRUE(rigctld.taken() && flrig.taken() && web.taken());
  ASSERT_TRUE(startSim());
  hub.setStandardOutputFile(dir() + "/hub.out");
  hub.setStandardErrorFile(dir() + "/hub.err");
  hub.start(CATDECK_HUB_PATH, {"--radio", radioLink(), "--link", catPort(0)});
  ASSERT_TRUE(hub.waitForStarted());
  const std::string rigLine =
      "rig daemon clients: 127.0.0.1:4532 is taken by another program (rigctld?); serving "
      "without the rig daemon face; --listen to choose another";
  const std::string flrigLine =
      "flrig clients: 127.0.0.1:12345 is taken by another program (flrig?); serving without the "
      "flrig face; --flrig-listen to choose another";
  const std::string webLine =
      "web pages: 127.0.0.1:8457 is taken by another program (another hub?); serving without the "
      "web face; --web-listen to choose another";
  ASSERT_TRUE(hubLines.waitFor(webLine));
  EXPECT_EQ(hubLines.count(rigLine), 1);
  EXPECT_EQ(hubLines.count(flrigLine), 1);
  EXPECT_EQ(hubLines.count("listening on"), 0);
  Lines errors(dir() + "/hub.err");
  EXPECT_EQ(errors.all(),
            (std::vector<std::string>{"catdeck-hub: " + rigLine, "catdeck-hub: " + flrigLine,
                                      "catdeck-hub: " + webLine}));
  CatPort cat(catPort(0));
  ASSERT_TRUE(cat.ok());
  ASSERT_TRUE(cat.write({0, 0, 0, 0, 0x03}));  // read the frequency
  EXPECT_EQ(cat.read(5), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
  EXPECT_EQ(hub.state(), QProcess::Running);

  const QString settings = dir() + "/hub.conf";
  std::ofstream(settings.toStdString()) << "flrig-listen = 12345\n";
  const std::pair<QStringList, std::string> named[] = {
      {{"--listen", "4532", "--flrig-listen", "0", "--web-listen", "0"}, "127.0.0.1:4532"},
      {{"--config", settings, "--listen", "0", "--web-listen", "0"}, "127.0.0.1:12345"},
  };
  for (const auto& [args, at] : named) {
    SCOPED_TRACE(at);
    // A radio port that is not there yet: waited for, so the hub goes on to listen.
    const Finished refused =
        run_process(CATDECK_HUB_PATH,
                    QStringList{"--radio", dir() + "/no-radio", "--link", dir() + "/cat9"} + args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("catdeck-hub: cannot listen on " + at + ": ", 0), 0u)
        << refused.err;
  }
}

// A settings file that is no regular file is refused before it is read: /dev/zero would be read
// until memory runs out, a FIFO nobody writes waited on for ever.
TEST_F(HubFaultTest, SettingsFileThatIsNoRegularFileIsNotRead) {
  const std::string fifo = (dir() + "/hub.conf").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "a character device"},
      {fifo, "a FIFO"},
  };
  for (const auto& [file, kind] : cases) {
    SCOPED_TRACE(file);
    const Finished refused =
        run_process(CATDECK_HUB_PATH, {"--config", QString::fromStdString(file)}, 10000);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "catdeck-hub: " + file + ": " + kind +
                               "; the settings are read from a regular file only\n");
  }
}

}  // namespace
}  // namespace catdeck::test
