// catdeck-sim as a whole process on its pseudo-terminal: driven by hand-written frames, by
// catdeck-send, and by Hamlib's rigctl and rigctld for the radio models.

#include "support/pty_pair.hpp"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// The virtual radio as a process, and CAT programs' ends of its line.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  void TearDown() override {
    closeCat();
    for (QProcess* process : {&rigctld, &sim})
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
      }
  }

  std::string linkPath() const { return dir.filePath("radio").toStdString(); }

  // Starts the sim; with --json, returns after its port line.
  void start(QStringList args) {
    sim.start(CATDECK_SIM_PATH, args);
    ASSERT_TRUE(sim.waitForStarted());
    if (args.contains("--json")) {
      ASSERT_EQ(jsonLine()["event"].toString(), "port");
    }
  }
  // Starts the sim with its port linked in the test's folder.
  void startLinked(QStringList args) {
    start(args << "--link" << QString::fromStdString(linkPath()));
  }
  std::string line() {
    while (!sim.canReadLine())
      if (!sim.waitForReadyRead(10000)) return "<no line>";
    return sim.readLine().trimmed().toStdString();
  }
  QJsonObject jsonLine() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line())).object();
  }
  // The next JSON line of this event, skipping others.
  QJsonObject next(const QString& event) {
    for (int i = 0; i < 100; ++i) {
      const QJsonObject object = jsonLine();
      if (object.isEmpty() || object["event"].toString() == event) return object;
    }
    return {};
  }

  // Opens the radio's port as a CAT program would, with the given line.
  void openCat(speed_t speed = B4800, tcflag_t format = CS8 | CSTOPB) {
    cat = ::open(linkPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(cat, 0) << linkPath();
    setLine(speed, format);
  }
  void closeCat() {
    if (cat >= 0) ::close(cat);
    cat = -1;
  }
  void setLine(speed_t speed, tcflag_t format) {
    termios t{};
    ::tcgetattr(cat, &t);
    ::cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD)) | format;
    ::cfsetspeed(&t, speed);
    ASSERT_EQ(::tcsetattr(cat, TCSANOW, &t), 0);
  }
  void write(const Bytes& bytes) {
    ASSERT_EQ(::write(cat, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // What arrives within `timeoutMs`, up to `count` bytes.
  Bytes answer(std::size_t count, int timeoutMs = 5000) {
    return test::read_bytes(cat, count, timeoutMs);
  }

  QTemporaryDir dir;
  QProcess sim;
  QProcess rigctld;
  int cat = -1;
};

TEST_F(SimTest, DecodesKeepsStateAndAnswersInJson) {
  startLinked({"--json"});
  openCat();
  write({0, 0, 0, 0, 0x81});  // VFO B
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "line"},
                                     {"settings", "4800 8N2"},
                                     {"cat", true},
                                     {"radio", "4800 8N2"},
                                     {"heard", true}}));
  QJsonObject frame = jsonLine();
  EXPECT_EQ(frame["command"].toString(), "VFO");
  EXPECT_EQ(frame["state"].toObject()["vfo"].toString(), "B");

  write({0x00, 0x70, 0x74, 0x00, 0x01});  // 7.074 MHz on VFO B
  frame = jsonLine();
  EXPECT_EQ(frame["text"].toString(), "FREQ 7.07400 MHz");
  EXPECT_EQ(frame["state"].toObject()["frequency_b_hz"].toInteger(), 7074000);

  write({0, 0, 0, 0, 0x03});
  EXPECT_EQ(answer(5), (Bytes{0x00, 0x70, 0x74, 0x00, 0x08}));  // B keeps its own mode, FM
  EXPECT_EQ(jsonLine()["answer"].toString(), "00 70 74 00 08");
  write({0x00, 0x68, 0, 0, 0xBB});
  EXPECT_EQ(answer(2), (Bytes{0x81, 0x00}));
  write({0x00, 0x54, 0, 0, 0xBB});
  EXPECT_EQ(answer(2), (Bytes{0x00, 0x01}));  // both models' maps at once
  write({0, 0, 0, 0, 0xF7});
  EXPECT_EQ(answer(1), Bytes{0xFF});
  write({0, 0, 0, 0, 0xE7});
  EXPECT_EQ(answer(1), Bytes{0x05});  // S5, squelch open
  for (int i = 0; i < 4; ++i) jsonLine();

  // A sender at another rate is garbage to the radio: reported, and nothing is acted on.
  setLine(B9600, CS8 | CSTOPB);
  write({0, 0, 0, 0, 0x03});
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "line"},
                                     {"settings", "9600 8N2"},
                                     {"cat", true},
                                     {"radio", "4800 8N2"},
                                     {"heard", false}}));
  EXPECT_EQ(jsonLine(), (QJsonObject{{"event", "not_heard"},
                                     {"bytes", "00 00 00 00 03"},
                                     {"reason",
                                      "the sender's line is 9600 8N2, the radio's "
                                      "4800 8N2"}}));
  EXPECT_TRUE(answer(1, 300).empty());
  setLine(B4800, CS8);  // one stop bit
  write({0, 0, 0, 0, 0x00});
  EXPECT_FALSE(jsonLine()["heard"].toBool());
  EXPECT_EQ(jsonLine()["event"].toString(), "not_heard");
  EXPECT_NE(sim.readAllStandardError().toStdString().find(
                "warning: the radio cannot hear this sender: the sender's line is 4800 8N1"),
            std::string::npos);
}

TEST_F(SimTest, TextLinesAckAndTheLinkRemovedOnEachSignal) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    startLinked({"--ack"});
    const std::string first = line();
    ASSERT_EQ(first.rfind("PORT /dev/pts/", 0), 0u) << first;
    char target[256] = {};
    ASSERT_GT(::readlink(linkPath().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(first, "PORT " + std::string(target) + " (link " + linkPath() + ")");

    openCat();
    write({0x14, 0x57, 0x25, 0x00, 0x01, 0x01, 0, 0, 0, 0x07, 1, 2, 3, 4, 0x42});
    EXPECT_EQ(answer(3), (Bytes{0x00, 0x00, 0x00}));  // every command, even the unknown one
    EXPECT_EQ(line(), "LINE 4800 8N2");
    EXPECT_EQ(line(), "FREQ 145.72500 MHz");
    EXPECT_EQ(line(), "MODE USB");
    EXPECT_EQ(line(), "UNKNOWN 0x42 (01 02 03 04 42)");
    closeCat();

    ::kill(static_cast<pid_t>(sim.processId()), signal);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(linkPath().c_str(), &st), 0) << "the link was left behind";
  }
}

TEST_F(SimTest, ExitsWhenItsOutputGoesAway) {
  // As in `catdeck-sim | head -1`: head exits after the port line, and so must the sim, or the
  // shell never finishes the pipeline.
  QProcess shell;
  shell.start("/bin/sh", {"-c", QString("'%1' --link '%2' | head -1")
                                    .arg(CATDECK_SIM_PATH, QString::fromStdString(linkPath()))});
  ASSERT_TRUE(shell.waitForFinished(10000));
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.readAllStandardOutput().left(14), "PORT /dev/pts/");
  struct stat st {};
  EXPECT_NE(::lstat(linkPath().c_str(), &st), 0) << "the link was left behind";
}

TEST_F(SimTest, RefusesALinkThatIsNotItsToReplace) {
  const std::string path = linkPath();
  const std::string other = dir.filePath("other").toStdString();
  std::ofstream(other) << "not a radio\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string message;
  };
  const Case table[] = {
      {"a file", [&] { std::ofstream(path) << "data\n"; },
       path + " exists and is not a symbolic link; not touching it"},
      {"a link to a file", [&] { ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0); },
       path + " links to " + other + ", not to a pseudo-terminal; not touching it"},
  };
  for (const auto& [name, make, message] : table) {
    SCOPED_TRACE(name);
    ::unlink(path.c_str());
    make();
    QProcess refused;
    refused.start(CATDECK_SIM_PATH, {"--link", QString::fromStdString(path)});
    ASSERT_TRUE(refused.waitForFinished(5000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_EQ(refused.readAllStandardError().toStdString(), "catdeck-sim: " + message + "\n");
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a radio\n");
  }

  // A link that a running sim serves, even by another spelling of its path; one left behind by
  // a sim that was killed is taken over.
  ::unlink(path.c_str());
  startLinked({});
  const std::string first = line();
  QProcess second;
  const QString spelled = dir.path() + "/./radio";
  second.start(CATDECK_SIM_PATH, {"--link", spelled});
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardError().toStdString(),
            "catdeck-sim: " + spelled.toStdString() +
                " is served by a running catdeck-sim or catdeck-hub\n");
  EXPECT_EQ(first, "PORT " + QFile::symLinkTarget(QString::fromStdString(path)).toStdString() +
                       " (link " + path + ")");  // still the running sim's
  sim.kill();
  sim.waitForFinished();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);  // SIGKILL leaves it
  startLinked({});
  EXPECT_EQ(line().rfind("PORT /dev/pts/", 0), 0u);
}

TEST_F(SimTest, DropsAPartialFrameAfterAPause) {
  startLinked({"--json"});
  openCat();
  write({0x14, 0x57});  // a stray start, then nothing for longer than the radio waits
  std::this_thread::sleep_for(milliseconds(400));
  write({0, 0, 0, 0, 0x03});
  EXPECT_EQ(jsonLine()["event"].toString(), "line");
  const QJsonObject dropped = jsonLine();
  EXPECT_EQ(dropped["event"].toString(), "dropped");
  EXPECT_EQ(dropped["bytes"].toString(), "14 57");
  EXPECT_EQ(jsonLine()["command"].toString(), "READ_FREQ");
  EXPECT_EQ(answer(5), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
}

TEST_F(SimTest, AnswersNobodyReadNeverReachTheNextSender) {
  startLinked({"--json"});
  openCat();
  write({0, 0, 0, 0, 0x03});
  EXPECT_EQ(next("frame")["command"].toString(), "READ_FREQ");
  closeCat();  // without reading the answer
  EXPECT_EQ(next("unread"),
            (QJsonObject{
                {"event", "unread"}, {"bytes", 5}, {"reason", "the last sender closed the port"}}));
  openCat();
  write({0, 0, 0, 0, 0xE7});
  EXPECT_EQ(answer(6, 500), Bytes{0x05});  // its own answer, and nothing before it
}

TEST_F(SimTest, RealTimeAnswersNoSoonerThanTheRadio) {
  startLinked({"--real-time", "--processing-ms", "400"});
  EXPECT_EQ(line().rfind("PORT ", 0), 0u);
  openCat();
  write({0, 0, 0, 0, 0xE7});
  EXPECT_TRUE(answer(1, 300).empty());
  EXPECT_EQ(answer(1), Bytes{0x05});
}

TEST_F(SimTest, SendIntoTheVirtualRadio) {
  startLinked({"--json"});
  QProcess send;
  send.start(CATDECK_SEND_PATH, {"--port", QString::fromStdString(linkPath()), "vfo", "freq",
                                 "14074", "mode", "dig", "split", "on"});
  ASSERT_TRUE(send.waitForFinished(20000));
  EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
  EXPECT_EQ(jsonLine()["event"].toString(), "line");
  EXPECT_EQ(jsonLine()["command"].toString(), "VFO");
  EXPECT_EQ(jsonLine()["command"].toString(), "FREQ");
  EXPECT_EQ(jsonLine()["command"].toString(), "MODE");
  const QJsonObject last = jsonLine();
  EXPECT_EQ(last["bytes"].toString(), "00 00 00 00 02");
  const QJsonObject state = last["state"].toObject();
  const QJsonObject expected{{"vfo", "B"},
                             {"frequency_a_hz", 7074000},
                             {"frequency_b_hz", 14074000},
                             {"mode", "DIG"},
                             {"lock", false},
                             {"split", true},
                             {"transmitting", false},
                             {"power", true},
                             {"mode_a", "USB"},
                             {"mode_b", "DIG"}};
  for (auto it = expected.begin(); it != expected.end(); ++it)
    EXPECT_EQ(state[it.key()], it.value()) << it.key().toStdString();
}

// The frames of each setting catdeck-send has, as the radio takes them and as Hamlib's FT-857
// backend sends them for the same setting (rigctl -m 1022, where Hamlib has the setting), and
// what the radio holds after them. Each value differs from the one before, so that a frame the
// radio ignored shows.
TEST_F(SimTest, SendSetsTheRadioAsHamlibDoes) {
  struct Row {
    QStringList send;
    QStringList rigctl;
    QStringList frames;
    QJsonObject state;  // after the row's last frame
  };
  const Row table[] = {
      {{"clar", "on"}, {"U", "RIT", "1"}, {"00 00 00 00 05"}, {{"clarifier", true}}},
      {{"clar-offset", "1250"}, {"J", "1250"}, {"00 00 01 25 F5"}, {{"clarifier_offset_hz", 1250}}},
      {{"clar-offset", "-500"}, {"J", "-500"}, {"FF 00 00 50 F5"}, {{"clarifier_offset_hz", -500}}},
      {{"clar", "off"}, {"U", "RIT", "0"}, {"00 00 00 00 85"}, {{"clarifier", false}}},
      {{"shift", "plus"}, {"R", "+"}, {"49 00 00 00 09"}, {{"repeater_shift", "PLUS"}}},
      {{"shift", "minus"}, {"R", "-"}, {"09 00 00 00 09"}, {{"repeater_shift", "MINUS"}}},
      {{"offset", "7600000"},
       {"O", "7600000"},
       {"00 76 00 00 F9"},
       {{"repeater_offset_hz", 7600000}}},
      {{"offset", "600000"}, {"O", "600000"}, {"00 06 00 00 F9"}, {{"repeater_offset_hz", 600000}}},
      {{"shift", "simplex"}, {"R", "0"}, {"89 00 00 00 09"}, {{"repeater_shift", "SIMPLEX"}}},
      // Hamlib's C sets the tone and then the CTCSS encoder, its D the code and the DCS encoder.
      {{"tone", "254.1", "tone-mode", "enc"},
       {"C", "2541"},
       {"25 41 25 41 0B", "4A 00 00 00 0A"},
       {{"ctcss_tx_hz", 254.1}, {"ctcss_rx_hz", 254.1}, {"tone_mode", "CTCSS ENC"}}},
      {{"tone", "88.5", "tone-mode", "enc"},
       {"C", "885"},
       {"08 85 08 85 0B", "4A 00 00 00 0A"},
       {{"ctcss_tx_hz", 88.5}, {"ctcss_rx_hz", 88.5}, {"tone_mode", "CTCSS ENC"}}},
      {{"dcs", "754", "tone-mode", "dcs-enc"},
       {"D", "754"},
       {"07 54 07 54 0C", "0C 00 00 00 0A"},
       {{"dcs_tx", "754"}, {"dcs_rx", "754"}, {"tone_mode", "DCS ENC"}}},
      {{"dcs", "023", "tone-mode", "dcs-enc"},
       {"D", "23"},
       {"00 23 00 23 0C", "0C 00 00 00 0A"},
       {{"dcs_tx", "023"}, {"dcs_rx", "023"}, {"tone_mode", "DCS ENC"}}},
      {{"tone-mode", "encdec"}, {"U", "TSQL", "1"}, {"2A 00 00 00 0A"}, {{"tone_mode", "CTCSS"}}},
      {{"tone-mode", "dcs"}, {"U", "CSQL", "1"}, {"0A 00 00 00 0A"}, {{"tone_mode", "DCS"}}},
      {{"tone-mode", "enc"}, {"U", "TONE", "1"}, {"4A 00 00 00 0A"}, {{"tone_mode", "CTCSS ENC"}}},
      {{"tone-mode", "off"}, {"U", "TONE", "0"}, {"8A 00 00 00 0A"}, {{"tone_mode", "OFF"}}},
      // The FT-857's decoders alone, which Hamlib does not set.
      {{"tone-mode", "dec"}, {}, {"3A 00 00 00 0A"}, {{"tone_mode", "CTCSS DEC"}}},
      {{"tone-mode", "dcs-dec"}, {}, {"0B 00 00 00 0A"}, {{"tone_mode", "DCS DEC"}}},
  };
  startLinked({"--json"});
  auto strings = [](const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list) out.push_back(text.toStdString());
    return out;
  };
  // The next `count` frames that set something: a CAT program's reads and VFO toggles passed.
  auto sets = [&](qsizetype count) {
    std::vector<QJsonObject> frames;
    while (static_cast<qsizetype>(frames.size()) < count) {
      const QJsonObject frame = next("frame");
      if (frame.isEmpty()) break;
      const QString command = frame["command"].toString();
      if (!command.startsWith("READ_") && command != "VFO") frames.push_back(frame);
    }
    return frames;
  };

  QStringList words = {"--port", QString::fromStdString(linkPath())};
  QStringList hamlib;
  qsizetype count = 0;
  for (const Row& row : table) {
    words += row.send;
    count += row.frames.size();
  }
  QProcess send;
  send.start(CATDECK_SEND_PATH, words);
  ASSERT_TRUE(send.waitForFinished(20000));
  EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
  const std::vector<QJsonObject> sent = sets(count);
  ASSERT_EQ(static_cast<qsizetype>(sent.size()), count);
  std::size_t at = 0;
  QStringList fromHamlib;
  for (const Row& row : table) {
    SCOPED_TRACE(row.send.join(' ').toStdString());
    QStringList bytes;
    for (qsizetype i = 0; i < row.frames.size(); ++i) bytes += sent[at++]["bytes"].toString();
    EXPECT_EQ(strings(bytes), strings(row.frames));
    const QJsonObject state = sent[at - 1]["state"].toObject();
    for (auto it = row.state.begin(); it != row.state.end(); ++it)
      EXPECT_EQ(state[it.key()], it.value()) << it.key().toStdString();
    if (!row.rigctl.isEmpty()) {
      hamlib += row.rigctl;
      fromHamlib += row.frames;
    }
  }

  if (std::string(RIGCTL_PATH).empty()) GTEST_SKIP() << "rigctl is not installed";
  QProcess rigctl;
  rigctl.start(
      RIGCTL_PATH,
      QStringList{"-m", "1022", "-r", QString::fromStdString(linkPath()), "-s", "4800"} + hamlib);
  ASSERT_TRUE(rigctl.waitForFinished(60000));
  EXPECT_EQ(rigctl.exitCode(), 0) << rigctl.readAllStandardError().toStdString();
  QStringList bytes;
  for (const QJsonObject& frame : sets(fromHamlib.size())) bytes += frame["bytes"].toString();
  EXPECT_EQ(strings(bytes), strings(fromHamlib));
}

// Hamlib's programs, as the operators of other CAT software run them.

// The TCP port a process listens on, from the kernel's socket table.
int listeningPort(qint64 pid) {
  std::set<std::string> sockets;
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
    char buffer[64] = {};
    const ssize_t n = ::readlink(fds.filePath(fd).toLocal8Bit().constData(), buffer, 63);
    const std::string name(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (name.rfind("socket:[", 0) == 0) sockets.insert(name.substr(8, name.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string entry;
  std::getline(table, entry);  // the header
  while (std::getline(table, entry)) {
    std::istringstream fields(entry);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state == "0A" && sockets.count(inode))
      return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
  }
  return 0;
}

// A connection to rigctld speaking its extended protocol: every answer ends with RPRT.
class RigctldClient {
 public:
  explicit RigctldClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RigctldClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Sends one command; returns its values (the part after "Name: ", or the whole line) and then
  // the RPRT line, or what came before a silence of 20 s.
  std::vector<std::string> ask(const std::string& command) {
    const std::string line = "+" + command + "\n";
    if (::write(fd_, line.data(), line.size()) != ssize_t(line.size())) return {"<write failed>"};
    std::vector<std::string> values;
    bool header = true;
    for (std::string answer; readLine(answer);) {
      if (header) {  // "set_freq: 14074000" or "get_freq:"
        header = false;
        continue;
      }
      if (answer.rfind("RPRT ", 0) == 0) {
        values.push_back(answer);
        break;
      }
      const std::size_t colon = answer.find(": ");
      values.push_back(colon == std::string::npos ? answer : answer.substr(colon + 2));
    }
    return values;
  }

 private:
  bool readLine(std::string& line) {
    line.clear();
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20000) <= 0) return false;
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  std::string buffer_;
};

struct ReferenceClient {
  const char* name;
  int model;  // Hamlib's number: 1022 FT-857, 1020 FT-817
  QStringList simArgs;
};

class ReferenceClientTest : public SimTest,
                            public ::testing::WithParamInterface<ReferenceClient> {};

// What each model of Hamlib's daemon sets, it reads back from the radio. The sim answers as
// late as the radio would (--real-time): the drivers keep what they read for 50 ms, which only a
// radio slower than that makes right. The FT-857 sends no acknowledgement; the FT-817 here does
// (--ack), as newer ones do.
TEST_P(ReferenceClientTest, ReadsBackEverythingItSets) {
  if (std::string(RIGCTLD_PATH).empty()) GTEST_SKIP() << "rigctld is not installed";
  startLinked(GetParam().simArgs + QStringList{"--s-meter", "12"});
  rigctld.start(RIGCTLD_PATH,
                {"-m", QString::number(GetParam().model), "-r", QString::fromStdString(linkPath()),
                 "-s", "4800", "-T", "127.0.0.1", "-t", "0"});
  ASSERT_TRUE(rigctld.waitForStarted());
  int port = 0;
  for (int i = 0; i < 300 && !port && rigctld.state() == QProcess::Running; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
    port = listeningPort(rigctld.processId());
  }
  ASSERT_NE(port, 0) << rigctld.readAllStandardError().toStdString();
  RigctldClient client(port);
  ASSERT_TRUE(client.ok());

  using Values = std::vector<std::string>;
  const std::pair<std::string, Values> table[] = {
      {"\\set_cache 0", {}},  // no answer from Hamlib's own cache: each read is the radio's
      {"F 14074000", {}},    {"f", {"14074000"}},
      {"M LSB 0", {}},       {"m", {"LSB"}},
      {"M CW 0", {}},        {"m", {"CW"}},
      {"M CWR 0", {}},       {"m", {"CWR"}},
      {"M AM 0", {}},        {"m", {"AM"}},
      {"M FM 0", {}},        {"m", {"FM"}},
      {"M PKTUSB 0", {}},  // DIG, and the digital sub-mode from the EEPROM
      {"m", {"PKTUSB"}},     {"M USB 0", {}},
      {"m", {"USB"}},        {"v", {"VFOA"}},
      {"V VFOB", {}},        {"v", {"VFOB"}},
      {"F 145500000", {}},   {"M FM 0", {}},
      {"V VFOA", {}},        {"v", {"VFOA"}},
      {"f", {"14074000"}},   {"m", {"USB"}},  // A kept its mode
      {"V VFOB", {}},        {"f", {"145500000"}},
      {"m", {"FM"}},         {"V VFOA", {}},
      {"s", {"0"}},          {"S 1 VFOB", {}},
      {"s", {"1"}},  // receiving: from the EEPROM
      {"T 1", {}},           {"t", {"1"}},
      {"s", {"1"}},  // transmitting: from the TX status
      {"T 0", {}},           {"t", {"0"}},
      {"S 0 VFOA", {}},      {"s", {"0"}},
      {"T 1", {}},           {"s", {"0"}},
      {"T 0", {}},           {"l STRENGTH", {"30"}},  // S9+30
  };
  for (const auto& [command, values] : table) {
    SCOPED_TRACE(command);
    const Values answer = client.ask(command);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), "RPRT 0");
    ASSERT_GE(answer.size(), values.size() + 1);
    EXPECT_EQ(Values(answer.begin(), answer.begin() + values.size()), values);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothModels, ReferenceClientTest,
    ::testing::Values(ReferenceClient{"FT857", 1022, {"--json", "--real-time"}},
                      ReferenceClient{"FT817", 1020, {"--json", "--real-time", "--ack"}}),
    [](const auto& client) { return std::string(client.param.name); });

// Started plainly, the sim serves every model: rigctl opens it (each model reading its own VFO,
// split and digital sub-mode addresses), sets and reads back. Hamlib's FT-897 driver cannot read
// the VFO, nor tell the TX VFO of split.
TEST_F(SimTest, PlainStartServesRigctlOfEveryModel) {
  if (std::string(RIGCTL_PATH).empty()) GTEST_SKIP() << "rigctl is not installed";
  startLinked({});
  const QStringList all = {"v", "s", "t", "F", "14074000", "f", "m"};
  const QStringList allRead = {"VFOA", "0", "VFOA", "0", "14074000", "USB"};  // v, s (2), t, f, m
  struct Case {
    const char* model;
    QStringList commands;
    QStringList read;
  };
  const Case cases[] = {
      {"1022", all, allRead},
      {"1023", {"t", "F", "14074000", "f", "m"}, {"0", "14074000", "USB"}},
      {"1020", all, allRead},
      {"1041", all, allRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    QProcess rigctl;
    rigctl.start(RIGCTL_PATH, QStringList{"-m", c.model, "-r", QString::fromStdString(linkPath()),
                                          "-s", "4800"} +
                                  c.commands);
    ASSERT_TRUE(rigctl.waitForFinished(60000));
    EXPECT_EQ(rigctl.exitCode(), 0);
    const QStringList lines = QString(rigctl.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), c.read.size());
    EXPECT_EQ(lines.mid(0, c.read.size()), c.read);
  }
}

}  // namespace
}  // namespace catdeck
