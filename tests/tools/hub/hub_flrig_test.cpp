// catdeck-hub's flrig face as a process in front of the virtual radio: Hamlib's FLRig backend
// (rigctl -m 4), fldigi's calls from an XML-RPC client on one kept-alive connection, fldigi
// itself on a screen of its own, and both network faces at once.

#include "support/hub_fixture.hpp"
#include "support/xmlrpc_client.hpp"
#include "tools/hub/http/http.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace catdeck::test {
namespace {

// At least `least` numbers, each one digit or more, with a dot between each two: "1.4.7".
bool dotted_numbers(const std::string& text, int least) {
  int numbers = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++numbers;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && numbers + 1 >= least;
}

using hub::xmlrpc::Value;

Value i4(std::int32_t number) { return Value(number); }

Value strings(std::initializer_list<const char*> items) {
  Value::Array array;
  for (const char* item : items) array.emplace_back(item);
  return Value(std::move(array));
}

std::string describe(const XmlRpcOutcome& outcome) {
  if (outcome.value) return hub::xmlrpc::value_xml(*outcome.value);
  if (outcome.fault)
    return "fault " + std::to_string(outcome.fault->code) + ": " + outcome.fault->text;
  return "no answer: " + outcome.error;
}

// A call and the value it must get back, type included.
struct Exchange {
  std::string method;
  std::vector<Value> params;
  Value answer;
};

void expectAnswers(XmlRpcClient& client, const std::vector<Exchange>& exchanges) {
  for (const Exchange& e : exchanges) {
    SCOPED_TRACE(e.method);
    const XmlRpcOutcome got = client.call(e.method, e.params);
    EXPECT_TRUE(got.value && *got.value == e.answer)
        << "wanted " << hub::xmlrpc::value_xml(e.answer) << ", got " << describe(got);
  }
}

// The frames that are no reads (sets, PTT, VFO toggles), from the `from`th frame on.
std::vector<std::string> setsFrom(const SimRadio& radio, std::size_t from = 0) {
  std::vector<std::string> sets;
  for (std::size_t i = from; i < radio.texts.size(); ++i)
    if (radio.commands[i].rfind("READ", 0) != 0) sets.push_back(radio.texts[i]);
  return sets;
}

int countOf(const std::vector<std::string>& values, const std::string& value) {
  return static_cast<int>(std::count(values.begin(), values.end(), value));
}

class HubFlrigTest : public ::testing::Test, public HubFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(start()); }
};

TEST(HubFlrigRigctl, HamlibsFlrigBackendReadsBackWhatItSets) {
  const QString rigctl = RIGCTL_PATH;
  if (rigctl.isEmpty()) GTEST_SKIP() << "rigctl is not installed";
  // Each set, then the reads that show it.
  const std::pair<QStringList, std::string> steps[] = {
      {{"f"}, "7074000\n"},
      {{"F", "14074000", "f"}, "14074000\n"},
      {{"M", "CW", "0", "m"}, "CW\n0\n"},
      {{"M", "PKTUSB", "0", "m"}, "PKTUSB\n0\n"},  // DIG at the radio
      {{"M", "USB", "0", "m"}, "USB\n0\n"},
      {{"T", "1", "t"}, "1\n"},
      {{"T", "0", "t"}, "0\n"},
      {{"S", "1", "VFOB", "s"}, "1\nVFOB\n"},
      {{"I", "14075000", "i"}, "14075000\n"},
      {{"S", "0", "VFOA", "s"}, "0\nVFOA\n"},
      {{"l", "STRENGTH"}, "-28\n"},  // S5: what the backend makes of flrig's "26"
  };
  QStringList commands;
  std::string expected;
  for (const auto& [words, reply] : steps) {
    commands += words;
    expected += reply;
  }
  // The two maps of the radio's memory (VFO and split bytes).
  for (const QString model : {"857", "817"}) {
    SCOPED_TRACE(model.toStdString());
    HubFixture fixture;
    ASSERT_TRUE(fixture.start({"--model", model, "--timeout", "1000"}, {"--model", model}));
    const Finished run = run_process(
        rigctl, QStringList{"-m", "4", "-r", "127.0.0.1:" + QString::number(fixture.flrigPort())} +
                    commands);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    const SimRadio radio = settled_radio(fixture.simLines);
    std::vector<std::string> sets = setsFrom(radio);
    sets.erase(std::remove_if(sets.begin(), sets.end(),
                              [](const std::string& s) { return s.rfind("VFO ", 0) == 0; }),
               sets.end());
    EXPECT_EQ(sets, (std::vector<std::string>{"FREQ 14.07400 MHz", "MODE CW", "MODE DIG",
                                              "MODE USB", "PTT ON", "PTT OFF", "SPLIT ON",
                                              "FREQ 14.07500 MHz", "SPLIT OFF"}));
    EXPECT_EQ(radio.state["frequency_a_hz"].toInteger(), 14074000);
    EXPECT_EQ(radio.state["frequency_b_hz"].toInteger(), 14075000);
    EXPECT_EQ(radio.state["vfo"].toString(), "A");
    EXPECT_EQ(countOf(radio.commands, "UNKNOWN"), 0);
  }
}

// What fldigi's rig control "flrig" sends: its open, its poll, a QSY, a mode change and a tune,
// each answered with the type flrig answers it with.
TEST_F(HubFlrigTest, FldigisCallsOnOneConnection) {
  const Value none;  // a set's answer: the empty string
  const Value bandwidth = strings({"NONE", ""});
  const std::vector<Exchange> poll = {
      {"rig.get_mode", {}, Value("USB")},    {"rig.get_bw", {}, bandwidth},
      {"rig.get_vfo", {}, Value("7074000")}, {"rig.get_smeter", {}, Value("26")},  // S5
      {"rig.get_notch", {}, i4(0)},          {"rig.cwio_get_wpm", {}, i4(20)},
  };
  std::vector<Exchange> calls = {
      {"rig.get_xcvr", {}, Value("FT-857D")},  // flrig's name for its driver
      {"rig.get_modes",
       {},
       strings({"LSB", "USB", "CW", "CW-R", "AM", "FM", "FM-N", "DIG", "PKT"})},
      {"rig.get_bws", {}, Value(Value::Array{strings({"Bandwidth", "NONE"})})},
      {"rig.get_mode", {}, Value("USB")},
      {"rig.get_sideband", {}, Value("U")},
      {"rig.get_bw", {}, bandwidth},
      {"rig.set_ptt", {i4(0)}, none},
  };
  calls.insert(calls.end(), poll.begin(), poll.end());
  calls.insert(calls.end(), {
                                {"rig.set_vfo", {Value(14074000.0)}, none},
                                {"rig.get_vfo", {}, Value("14074000")},
                                {"rig.set_mode", {Value("CW")}, i4(1)},
                                {"rig.get_mode", {}, Value("CW")},
                                {"rig.set_mode", {Value("LSB")}, i4(1)},
                                {"rig.get_sideband", {}, Value("L")},
                                {"rig.set_mode", {Value("USB")}, i4(1)},
                                {"rig.set_ptt", {i4(1)}, none},
                                {"rig.get_ptt", {}, i4(1)},
                                {"rig.get_pwrmeter", {}, Value("53")},  // 8 of 15
                                {"rig.set_ptt", {i4(0)}, none},
                                {"rig.get_ptt", {}, i4(0)},
                                {"rig.get_split", {}, i4(0)},
                            });

  XmlRpcClient client(flrigPort());
  ASSERT_TRUE(client.ok());
  const XmlRpcOutcome listed = client.call("system.listMethods");
  ASSERT_TRUE(listed.value && listed.value->array()) << describe(listed);
  for (const Exchange& e : calls)
    EXPECT_NE(
        std::find(listed.value->array()->begin(), listed.value->array()->end(), Value(e.method)),
        listed.value->array()->end())
        << e.method << " is not listed";
  const XmlRpcOutcome version = client.call("main.get_version");
  ASSERT_TRUE(version.value && version.value->string()) << describe(version);
  EXPECT_TRUE(dotted_numbers(*version.value->string(), 3)) << *version.value->string();
  expectAnswers(client, calls);

  EXPECT_EQ(setsFrom(settled_radio(simLines)),
            (std::vector<std::string>{"PTT OFF", "FREQ 14.07400 MHz", "MODE CW", "MODE LSB",
                                      "MODE USB", "PTT ON", "PTT OFF"}));
  EXPECT_EQ(hubLines.count(" connected"), 1);
  EXPECT_EQ(hubLines.count(" gone"), 0);
}

// What newer Hamlib backends, loggers and bridges call, on the radio: each answered with the
// value and type flrig 1.4.7 gives on its FT-857D driver, and each set on the VFO it names.
TEST_F(HubFlrigTest, NewerClientsCallsReachTheRadio) {
  const std::string controls = "Vol:0\nMic:0\nRfg:15\n";
  XmlRpcClient client(flrigPort());
  ASSERT_TRUE(client.ok());
  expectAnswers(
      client,
      {
          {"rig.get_info", {}, Value("R:FT-857D\nT:R\nFA:0\nM:USB\nL:NONE\nU:\nN:0\n" + controls)},
          {"rig.get_update", {}, Value("S:   26\n" + controls)},  // nothing changed
          {"rig.get_Sunits", {}, Value("S 5")},
          {"rig.get_DBM", {}, Value("-99")},
          {"rig.set_frequency", {Value(14074000.0)}, i4(1)},
          {"main.set_frequency", {Value(14075000.0)}, Value()},
          {"rig.get_vfo", {}, Value("14075000")},
          {"rig.set_verify_vfoB", {Value(144300000.0)}, Value()},
          {"rig.get_vfoB", {}, Value("144300000")},
          {"rig.set_swap", {}, Value()},
          {"rig.get_vfoA", {}, Value("144300000")},
          {"rig.get_modeA", {}, Value("FM")},
          {"rig.get_vfoB", {}, Value("14075000")},
          {"rig.get_modeB", {}, Value("USB")},
          {"rig.freqA2B", {}, Value()},
          {"rig.get_vfoB", {}, Value("144300000")},
          {"rig.get_modeB", {}, Value("USB")},
          {"rig.get_AB", {}, Value("A")},
          {"rig.set_ptt_fast", {i4(1)}, Value()},
          {"rig.get_update", {}, Value("P:   53\nT:X\nM:FM\n" + controls)},
          {"rig.set_ptt_fast", {i4(0)}, Value()},
          {"rig.get_power", {}, i4(0)},
          {"rig.get_maxpwr", {}, i4(0)},
          {"rig.get_swrmeter", {}, Value("0")},
          {"rig.get_volume", {}, i4(20)},
          {"rig.get_micgain", {}, i4(10)},
          {"rig.get_rfgain", {}, i4(250)},
      });

  const SimRadio radio = settled_radio(simLines);
  std::vector<std::string> sets = setsFrom(radio);
  sets.erase(std::remove_if(sets.begin(), sets.end(),
                            [](const std::string& s) { return s.rfind("VFO ", 0) == 0; }),
             sets.end());
  EXPECT_EQ(sets, (std::vector<std::string>{"FREQ 14.07400 MHz", "FREQ 14.07500 MHz",
                                            "FREQ 144.30000 MHz", "FREQ 14.07500 MHz",
                                            "MODE USB",  // the swap: B, then A
                                            "FREQ 144.30000 MHz", "MODE FM",
                                            "FREQ 144.30000 MHz",  // VFO A's frequency to B
                                            "PTT ON", "PTT OFF"}));
  EXPECT_EQ(radio.state["vfo"].toString(), "A");
  EXPECT_EQ(radio.state["frequency_a_hz"].toInteger(), 144300000);
  EXPECT_EQ(radio.state["mode_a"].toString(), "FM");
  EXPECT_EQ(radio.state["frequency_b_hz"].toInteger(), 144300000);
  EXPECT_EQ(radio.state["mode_b"].toString(), "USB");
}

// Runs a program until the end of the scope, then kills it: nothing of a failed case is left.
struct Running {
  QProcess process;
  ~Running() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// A loopback port nobody listens on now.
int free_port() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// fldigi itself, its rig control set to "flrig" at the hub's flrig face, asked through its own
// XML-RPC control for a QSY, a mode and a tune: each reaches the radio through the hub.
TEST(HubFlrigFldigi, FldigiDrivesTheRadioThroughTheHub) {
  const QString fldigi = FLDIGI_PATH;
  if (fldigi.isEmpty()) GTEST_SKIP() << "fldigi or Xvfb is not installed";
  HubFixture fixture;
  ASSERT_TRUE(fixture.start());

  // A screen of its own: Xvfb prints the display number it took.
  Running screen;
  screen.process.start(XVFB_PATH,
                       {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  ASSERT_TRUE(screen.process.waitForReadyRead(10000)) << "Xvfb did not start";
  const QString display = ":" + QString::fromLatin1(screen.process.readLine()).trimmed();

  // Its settings: rig control through flrig's interface at the hub, its own control elsewhere.
  const QDir home(fixture.dir() + "/fldigi");
  ASSERT_TRUE(home.mkpath("config"));
  const int control = free_port();
  ASSERT_NE(control, 0);
  QFile settings(home.filePath("config/fldigi_def.xml"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FLDIGI_DEFS>\n"
                                "<CLIENT_TO_FLRIG>1</CLIENT_TO_FLRIG>\n"
                                "<FLRIG_IP_ADDRESS>127.0.0.1</FLRIG_IP_ADDRESS>\n"
                                "<FLRIG_IP_PORT>%1</FLRIG_IP_PORT>\n</FLDIGI_DEFS>\n")
                     .arg(fixture.flrigPort())
                     .toUtf8());
  settings.close();

  Running program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  program.process.setProcessEnvironment(environment);
  program.process.setStandardOutputFile(home.filePath("out"));  // its sound system's complaints
  program.process.setStandardErrorFile(home.filePath("out"));
  program.process.start(
      fldigi, {"--config-dir", home.filePath("config") + "/", "--home-dir", home.path() + "/",
               "--xmlrpc-server-port", QString::number(control)});
  ASSERT_TRUE(program.process.waitForStarted(10000));
  ASSERT_TRUE(fixture.hubLines.waitFor(" connected", 30000)) << "fldigi did not connect";

  // fldigi's control, a connection per call; its server may come up after its rig control.
  auto ask = [control](std::string_view method, const std::vector<Value>& params = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XmlRpcOutcome got;
    do {
      XmlRpcClient client(control);
      if (client.ok()) return client.call(method, params, 10000);
      got.error = "no connection to fldigi's control";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return got;
  };
  // Waits for the radio to have had these set frames since fldigi started, in this order.
  auto radioHad = [&fixture](const std::vector<std::string>& sets) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> had;
    do {
      had = setsFrom(sim_radio(fixture.simLines));
      if (had == sets) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "the radio had: " << ::testing::PrintToString(had);
    return false;
  };

  ASSERT_TRUE(radioHad({"PTT OFF"}));  // fldigi unkeys the radio it finds
  const XmlRpcOutcome qsy = ask("main.set_frequency", {Value(14074000.0)});
  ASSERT_TRUE(qsy.value) << describe(qsy);
  ASSERT_TRUE(radioHad({"PTT OFF", "FREQ 14.07400 MHz"}));
  const XmlRpcOutcome mode = ask("rig.set_mode", {Value("CW")});
  ASSERT_TRUE(mode.value) << describe(mode);
  ASSERT_TRUE(radioHad({"PTT OFF", "FREQ 14.07400 MHz", "MODE CW"}));
  const XmlRpcOutcome tune = ask("main.tune");
  ASSERT_TRUE(tune.value) << describe(tune);
  ASSERT_TRUE(radioHad({"PTT OFF", "FREQ 14.07400 MHz", "MODE CW", "PTT ON"}));
  const XmlRpcOutcome receive = ask("main.rx");
  ASSERT_TRUE(receive.value) << describe(receive);
  ASSERT_TRUE(radioHad({"PTT OFF", "FREQ 14.07400 MHz", "MODE CW", "PTT ON", "PTT OFF"}));

  const SimRadio radio = settled_radio(fixture.simLines);
  EXPECT_EQ(radio.state["frequency_a_hz"].toInteger(), 14074000);
  EXPECT_FALSE(radio.state["transmitting"].toBool());
  EXPECT_EQ(countOf(radio.commands, "UNKNOWN"), 0);
  EXPECT_EQ(fixture.hubLines.count(" connected"), 1);  // one connection for all of it
}

// The rig daemon's face and flrig's at once: each sees what the other set, and what the hub
// knows of VFO B serves both without a toggle.
TEST_F(HubFlrigTest, BothFacesShareTheRadioAndWhatIsKnownOfVfoB) {
  XmlRpcClient flrig(flrigPort());
  NetClient daemon(port());
  ASSERT_TRUE(flrig.ok() && daemon.ok());
  auto toggles = [this] { return countOf(settled_radio(simLines).commands, "VFO"); };

  expectAnswers(flrig, {{"rig.set_vfo", {Value(14074000.0)}, Value()},
                        {"rig.set_mode", {Value("CW")}, i4(1)}});
  daemon.send("f\nm\n");
  EXPECT_EQ(daemon.readLines(3), "14074000\nCW\n0\n");

  daemon.send("F 7040000\nM LSB 0\n");
  EXPECT_EQ(daemon.readLines(2), "RPRT 0\nRPRT 0\n");
  expectAnswers(flrig, {{"rig.get_vfo", {}, Value("7040000")},
                        {"rig.get_mode", {}, Value("LSB")},
                        {"rig.get_sideband", {}, Value("L")}});

  // Learnt once, with a toggle there and back; then known.
  expectAnswers(flrig, {{"rig.get_vfoB", {}, Value("145725000")}});
  const int learnt = toggles();
  EXPECT_EQ(learnt, 2);
  expectAnswers(flrig, {{"rig.get_vfoB", {}, Value("145725000")},
                        {"rig.get_modeB", {}, Value("FM")},
                        {"rig.get_AB", {}, Value("A")}});
  daemon.send("V VFOB\nf\nV VFOA\n");
  EXPECT_EQ(daemon.readLines(3), "RPRT 0\n145725000\nRPRT 0\n");
  EXPECT_EQ(toggles(), learnt);

  // A TX frequency and mode from one face, read by the other without a toggle.
  daemon.send("S 1 VFOB\nI 14075000\nX USB 0\n");
  EXPECT_EQ(daemon.readLines(3), "RPRT 0\nRPRT 0\nRPRT 0\n");
  const int afterSets = toggles();
  expectAnswers(flrig, {{"rig.get_split", {}, i4(1)},
                        {"rig.get_vfoB", {}, Value("14075000")},
                        {"rig.get_modeB", {}, Value("USB")},
                        {"rig.get_vfo", {}, Value("7040000")},
                        {"rig.set_vfoB", {Value(14076000.0)}, Value()},
                        {"rig.set_split", {i4(0)}, Value()}});
  EXPECT_EQ(toggles(), afterSets + 2);  // rig.set_vfoB: there and back
  daemon.send("i\ns\nf\n");
  EXPECT_EQ(daemon.readLines(4), "14076000\n0\nVFOA\n7040000\n");
  EXPECT_EQ(toggles(), afterSets + 2);

  const SimRadio radio = settled_radio(simLines);
  EXPECT_EQ(radio.state["vfo"].toString(), "A");
  EXPECT_EQ(radio.state["frequency_b_hz"].toInteger(), 14076000);
  EXPECT_FALSE(radio.state["split"].toBool());
}

// Faults as flrig gives them (code -1), and nothing of a refused call reaches the radio.
TEST_F(HubFlrigTest, RefusedCallsGetAFaultAndSendNothing) {
  XmlRpcClient client(flrigPort());
  ASSERT_TRUE(client.ok());
  const SimRadio before = settled_radio(simLines);
  const struct {
    std::string method;
    std::vector<Value> params;
    std::string text;  // what the fault's text contains
  } refused[] = {
      {"rig.get_frequency", {}, "rig.get_frequency: unknown"},  // Hamlib's probes
      {"rig.set_bwA", {}, "rig.set_bwA: unknown method name"},  // as flrig refuses it
      {"rig.set_vfo", {Value(60e6)}, "rig.set_vfo"},            // between the 6 m and the FM bands
      {"rig.set_vfoA", {Value(1e9)}, "rig.set_vfoA"},
      {"rig.set_vfoB", {Value(200e6)}, "rig.set_vfoB"},  // nor a toggle to VFO B
      {"rig.set_vfo", {}, "rig.set_vfo"},
      {"rig.set_mode", {Value("WFM")}, "rig.set_mode"},
      {"rig.set_ptt", {i4(2)}, "rig.set_ptt"},
  };
  for (const auto& call : refused) {
    SCOPED_TRACE(call.method);
    const XmlRpcOutcome got = client.call(call.method, call.params);
    ASSERT_TRUE(got.fault) << describe(got);
    EXPECT_EQ(got.fault->code, -1);
    EXPECT_NE(got.fault->text.find(call.text), std::string::npos) << got.fault->text;
  }
  // The connection serves on.
  expectAnswers(client, {{"rig.get_vfo", {}, Value("7074000")}});
  const SimRadio after = settled_radio(simLines);
  EXPECT_EQ(setsFrom(after, before.commands.size()), std::vector<std::string>{});
  EXPECT_EQ(after.state["frequency_a_hz"].toInteger(), 7074000);
  EXPECT_EQ(after.state["frequency_b_hz"].toInteger(), 145725000);
}

// A request refused for its size is answered, and the answer arrives, though the client had sent
// all of it and the hub read only its head: the connection ends without a reset.
TEST_F(HubFlrigTest, ARefusalArrivesBeforeTheClose) {
  XmlRpcClient client(flrigPort());
  ASSERT_TRUE(client.ok());
  const std::string body(8'000'000, 'x');
  ASSERT_TRUE(client.send("POST /RPC2 HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  const std::string response = client.readResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 413 ", 0), 0u) << response;
  EXPECT_TRUE(client.waitClosed());
}

// A page of any site, open in the operator's browser, can make it POST to either face (a no-cors
// fetch): neither carries out anything of it, and both serve programs on.
TEST_F(HubFlrigTest, AWebPagesPostChangesNothing) {
  const SimRadio before = settled_radio(simLines);
  XmlRpcClient page(flrigPort());
  ASSERT_TRUE(page.send(page_post("127.0.0.1:" + std::to_string(flrigPort()), "/RPC2",
                                  hub::xmlrpc::call_body("rig.set_ptt", {i4(1)}))));
  const std::string response = page.readResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 403 ", 0), 0u) << response;
  EXPECT_TRUE(page.waitClosed());
  EXPECT_TRUE(
      hubLines.waitFor("request refused with 403 Forbidden: it names the web page it "
                       "comes from (Origin: https://that.site)"));

  NetClient daemonPage(port());
  ASSERT_TRUE(
      daemonPage.send(page_post("127.0.0.1:" + std::to_string(port()), "/", "F 7125000\nT 1\n")));
  EXPECT_TRUE(daemonPage.waitClosed());
  EXPECT_TRUE(hubLines.waitFor("an HTTP request, which no rig daemon client sends"));

  XmlRpcClient flrig(flrigPort());
  expectAnswers(flrig, {{"rig.get_ptt", {}, i4(0)}, {"rig.get_vfo", {}, Value("7074000")}});
  NetClient daemon(port());
  daemon.send("t\nf\n");
  EXPECT_EQ(daemon.readLines(2), "0\n7074000\n");
  const SimRadio after = settled_radio(simLines);
  EXPECT_EQ(setsFrom(after, before.commands.size()), std::vector<std::string>{});
  EXPECT_FALSE(after.state["transmitting"].toBool());
}

// `Expect: 100-continue` is answered as soon as the head is in (curl waits a second for it
// otherwise), and a TLS ClientHello gets a 400 and the close with its first bytes.
TEST_F(HubFlrigTest, AnswersContinueAndClientHelloAtOnce) {
  const std::string body = hub::xmlrpc::call_body("rig.get_vfo", {});
  XmlRpcClient client(flrigPort());
  ASSERT_TRUE(client.send("POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(flrigPort()) +
                          "\r\nContent-Type: text/xml\r\nExpect: 100-continue\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n"));
  EXPECT_EQ(client.readResponse(), hub::kHttpContinue);
  ASSERT_TRUE(client.send(body));
  const XmlRpcOutcome frequency = read_outcome(client.readResponse());
  EXPECT_EQ(frequency.value, Value("7074000")) << describe(frequency);

  XmlRpcClient tls(flrigPort());
  ASSERT_TRUE(tls.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
  const std::string response = tls.readResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 400 ", 0), 0u) << response;
  EXPECT_TRUE(tls.waitClosed());
}

// A transmitter keyed over XML-RPC has no session to end with: it stays keyed when the
// connection closes, and the hub releases it as it stops.
TEST_F(HubFlrigTest, KeyedTransmitterOutlivesTheConnectionNotTheHub) {
  {
    XmlRpcClient client(flrigPort());
    expectAnswers(client, {{"rig.set_ptt", {i4(1)}, Value()}});
  }
  EXPECT_TRUE(hubLines.waitFor("PTT left on: tcp 127.0.0.1:"));
  SimRadio radio = settled_radio(simLines);
  EXPECT_TRUE(radio.state["transmitting"].toBool());
  EXPECT_EQ(countOf(radio.commands, "PTT"), 1);

  hub.terminate();
  ASSERT_TRUE(hub.waitForFinished(5000));
  EXPECT_TRUE(hubLines.waitFor("PTT released: the hub is stopping"));
  radio = settled_radio(simLines);
  EXPECT_FALSE(radio.state["transmitting"].toBool());
  EXPECT_EQ(countOf(radio.commands, "PTT"), 2);
}

}  // namespace
}  // namespace catdeck::test
