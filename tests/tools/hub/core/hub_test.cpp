// The hub's routing, queueing, caching and faults, fed bytes and times by hand.

#include "tools/hub/core/hub.hpp"
#include "tools/hub/flrig/flrig.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"
#include "tools/hub/rigctl/rigctl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kReadFreq = {0, 0, 0, 0, 0x03};
const Bytes kReadVfo = {0, 0x68, 0, 0, 0xBB};
const Bytes kReadTx = {0, 0, 0, 0, 0xF7};
const Bytes kFreqAnswer = {0x01, 0x40, 0x74, 0x00, 0x01};
const Bytes kPttOn = {0, 0, 0, 0, 0x08};
const Bytes kPttOff = {0, 0, 0, 0, 0x88};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The hub with a clock, and what it wrote where.
class HubTest : public ::testing::Test {
 protected:
  explicit HubTest(HubConfig config = {}) : hub(config), model(config.model) {}

  ClientId cat(const std::string& name = "cat") {
    const ClientId id = hub.connectPort(name);
    ports.push_back(id);
    return id;
  }
  ClientId net(const std::string& name = "net") {
    return hub.connect(std::make_unique<RigctlSession>(name, model), name);
  }
  ClientId flrig(const std::string& name = "flrig") {
    return hub.connect(std::make_unique<FlrigSession>(model, "127.0.0.1"), name);
  }
  // One XML-RPC call as the field's clients send it.
  static std::string call(std::string_view method, const std::vector<xmlrpc::Value>& params = {}) {
    return http_post("/RPC2", "127.0.0.1:12345", xmlrpc::call_body(method, params));
  }
  // As the program does: what a port's writer wrote is read at once, and the port found empty.
  void send(ClientId id, const Bytes& bytes) {
    hub.fromClient(id, bytes.data(), bytes.size(), now);
    if (std::find(ports.begin(), ports.end(), id) != ports.end()) hub.portEmpty(id, now);
    collect();
  }
  void send(ClientId id, const std::string& text) { send(id, Bytes(text.begin(), text.end())); }
  void radio(const Bytes& bytes) {
    hub.fromRadio(bytes.data(), bytes.size(), now);
    collect();
  }
  // Lets time pass, calling tick() at every deadline on the way as the program does.
  void wait(Millis ms) {
    const Millis end = now + ms;
    for (auto next = hub.nextDeadline(); next && *next <= end; next = hub.nextDeadline()) {
      now = std::max(now, *next);
      lookAtPorts();
      hub.tick(now);
      collect();
    }
    now = end;
    lookAtPorts();
    hub.tick(now);
    collect();
  }
  // The program reads the ports before it lets time pass: nothing waits in them.
  void lookAtPorts() {
    for (const ClientId id : ports) hub.portEmpty(id, now);
  }
  void collect() {
    for (Write& w : hub.takeWrites()) {
      Bytes& to = written[w.to];
      to.insert(to.end(), w.bytes.begin(), w.bytes.end());
    }
    for (Report& r : hub.takeReports()) events.push_back(r.event);
  }
  Bytes take(ClientId id) { return std::exchange(written[id], {}); }
  std::string text(ClientId id) {
    const Bytes bytes = take(id);
    return std::string(bytes.begin(), bytes.end());
  }
  std::size_t count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }

  Hub hub;
  RadioModel model;
  std::vector<ClientId> ports;
  Millis now = 1000;
  std::map<ClientId, Bytes> written;
  std::vector<std::string> events;
};

TEST_F(HubTest, FramesOfTwoPortsGoWholeOneExchangeAtATimeAndAnswersOnlyToTheAsker) {
  const ClientId a = cat("a");
  const ClientId b = cat("b");
  // Both write in pieces, interleaved.
  send(a, Bytes{0, 0, 0});
  send(b, Bytes{0, 0x68, 0});
  send(a, Bytes{0, 0x03});
  send(b, Bytes{0, 0xBB});
  EXPECT_EQ(take(kRadio), kReadFreq);  // only the first complete frame; b's waits
  radio({0x01, 0x40});
  EXPECT_EQ(take(a), (Bytes{0x01, 0x40}));  // bytes go on as they arrive
  radio({0x74, 0x00, 0x01});
  EXPECT_EQ(take(a), (Bytes{0x74, 0x00, 0x01}));
  EXPECT_EQ(take(b), Bytes{});
  EXPECT_EQ(take(kRadio), kReadVfo);  // the next exchange starts once the answer is complete
  radio({0x81, 0x00});
  EXPECT_EQ(take(b), (Bytes{0x81, 0x00}));
  EXPECT_EQ(take(a), Bytes{});
  EXPECT_EQ(count("partial_frame"), 0u);
}

// A port gone while its read waits is kept only while someone still waits for that read.
TEST_F(HubTest, AGoneClientIsForgottenWithItsLastFrame) {
  const ClientId first = cat("first");
  const ClientId gone = cat("gone");
  const ClientId sharer = cat("sharer");
  send(first, kReadVfo);    // on the line
  send(gone, kReadFreq);    // waits its turn
  send(sharer, kReadFreq);  // the same read: it waits for that one
  hub.disconnect(gone, now);
  EXPECT_EQ(hub.nameOf(gone), "gone");  // its read is still wanted
  send(sharer, kReadTx);                // nobody wants the read now
  EXPECT_EQ(hub.nameOf(gone), "");
}

TEST_F(HubTest, PortThatWritesAgainNoLongerGetsTheAnswerItGaveUpOn) {
  const ClientId slow = cat("slow");
  const ClientId other = cat("other");
  send(other, kReadVfo);
  send(slow, kReadFreq);  // waits behind the other's read
  wait(250);
  send(slow, kReadTx);  // its own timeout ran out: it asks the next thing
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio({0x80, 0x00});
  EXPECT_EQ(take(kRadio), kReadTx);  // the read nobody waits for any more is not sent
  radio({0xFF});
  EXPECT_EQ(take(slow), Bytes{0xFF});

  // Given up on halfway through an answer: the rest does not follow.
  const Bytes readRx = {0, 0, 0, 0, 0xE7};
  send(slow, kReadFreq);
  radio({0x01, 0x40});
  send(slow, readRx);
  radio({0x74, 0x00, 0x01});
  EXPECT_EQ(take(slow), (Bytes{0x01, 0x40}));
  radio({0x05});
  EXPECT_EQ(take(slow), Bytes{0x05});
  EXPECT_EQ(take(other), (Bytes{0x80, 0x00}));
}

TEST_F(HubTest, SetCommandsWaitForTheRadioAndPassAnAcknowledgementOn) {
  const ClientId a = cat();
  send(a, Bytes{0x01, 0x40, 0x74, 0x00, 0x01, 0x01, 0, 0, 0, 0x07});
  EXPECT_EQ(take(kRadio), (Bytes{0x01, 0x40, 0x74, 0x00, 0x01}));
  wait(59);
  EXPECT_EQ(take(kRadio), Bytes{});  // the radio needs its time after a set command
  wait(1);
  EXPECT_EQ(take(kRadio), (Bytes{0x01, 0, 0, 0, 0x07}));
  radio({0x00});  // a radio that acknowledges
  EXPECT_EQ(take(a), Bytes{0x00});
  send(a, kReadTx);
  EXPECT_EQ(take(kRadio), kReadTx);  // at once after the acknowledgement
}

TEST_F(HubTest, ReadsAreSharedAndCachedUntilASetCommand) {
  const ClientId n1 = net("n1");
  const ClientId n2 = net("n2");
  const ClientId c = cat("c");
  send(n1, "f\n");
  send(n2, "m\n");
  send(c, kReadFreq);
  EXPECT_EQ(take(kRadio), kReadFreq);  // one read for the three
  radio(kFreqAnswer);
  EXPECT_EQ(text(n1), "14074000\n");
  EXPECT_EQ(text(n2), "USB\n0\n");
  EXPECT_EQ(take(c), kFreqAnswer);

  wait(50);  // a moment later: from the cache
  send(n1, "f\n");
  send(c, kReadFreq);
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(text(n1), "14074000\n");
  EXPECT_EQ(take(c), kFreqAnswer);

  send(n2, "F 7074000\n");  // a set command: what was read is old
  send(n1, "f\n");
  EXPECT_EQ(take(kRadio), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
  wait(60);
  EXPECT_EQ(text(n2), "RPRT 0\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio({0x00, 0x70, 0x74, 0x00, 0x01});
  EXPECT_EQ(text(n1), "7074000\n");

  wait(401);  // too old
  send(n1, "f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
}

TEST_F(HubTest, ASetCommandMakesOldOnlyWhatItMayChangeOnceItGoesOut) {
  const ClientId n = net();
  const ClientId c = cat();
  const Bytes clarifier = {0, 0, 0x12, 0x34, 0xF5}, lock = {0, 0, 0, 0, 0x00};
  send(n, "f\n");
  radio(kFreqAnswer);
  send(n, "t\n");
  radio({0xFF});
  EXPECT_EQ(text(n), "14074000\n0\n");
  take(kRadio);

  send(c, clarifier + lock + lock);  // the clarifier goes out; the locks wait their turn
  send(n, "t\n");
  EXPECT_EQ(text(n), "0\n");  // the transmit status: from the cache, the waiting locks or not
  send(n, "f\n");
  EXPECT_EQ(text(n), "");  // the frequency read may be changed by the clarifier: asked again
  wait(60);
  EXPECT_EQ(take(kRadio), clarifier + kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(n), "14074000\n");
  // The port's own read comes after its own locks.
  send(c, kReadTx);
  wait(60 + 60);
  EXPECT_EQ(take(kRadio), lock + lock + kReadTx);
}

TEST_F(HubTest, SilentRadio) {
  const ClientId n = net();
  const ClientId c = cat();
  send(c, kReadFreq);
  send(n, "+f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  wait(299);
  EXPECT_EQ(text(n), "");
  wait(1);
  EXPECT_EQ(text(n), "get_freq:\nRPRT -5\n");  // within the time limit
  EXPECT_EQ(take(c), Bytes{});                 // as from the radio: nothing
  EXPECT_EQ(count("radio_silent"), 1u);

  // Still silent: every read still goes out and fails; reported once.
  send(n, "t\n");
  EXPECT_EQ(take(kRadio), kReadTx);
  wait(300);
  EXPECT_EQ(text(n), "RPRT -5\n");
  // Whether it is on is asked of the radio.
  send(n, "\\get_powerstat\n");
  EXPECT_EQ(take(kRadio), kReadTx);
  wait(300);
  EXPECT_EQ(text(n), "0\n");
  EXPECT_EQ(count("radio_silent"), 1u);

  // It speaks again: what comes first may be a late answer to what it was asked before, so the
  // read goes out again once the radio has been quiet for a moment.
  send(n, "t\n");
  radio({0x01, 0x40, 0x74, 0x00, 0x01});  // the frequency it was asked for long ago
  EXPECT_EQ(text(n), "");
  wait(249);
  EXPECT_EQ(take(kRadio), kReadTx);
  wait(1);
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0xFF});
  EXPECT_EQ(text(n), "0\n");
  EXPECT_EQ(count("radio_back"), 1u);

  // Silent again, and a PTT off waiting behind the read on the line: when the radio speaks, the
  // PTT off goes at once; the quiet holds back only the others.
  wait(1000);  // its last answer too old to serve
  send(n, "t\n");
  wait(300);
  EXPECT_EQ(count("radio_silent"), 2u);
  const ClientId keyer = cat("keyer");
  send(n, "t\n");
  send(keyer, kPttOff);
  EXPECT_EQ(take(kRadio), kReadTx + kReadTx);
  radio({0x01, 0x40});
  EXPECT_EQ(take(kRadio), kPttOff);
}

TEST_F(HubTest, RadioTimeCountsFromWhenTheFrameWentOutAndTheTurnHasALimitOfItsOwn) {
  const ClientId c = cat();
  const ClientId n = net();
  send(c, kReadVfo);
  wait(200);
  send(n, "f\n");
  wait(100);  // the port's read times out; the network client's goes out only now
  EXPECT_EQ(take(kRadio), kReadVfo + kReadFreq);
  wait(299);
  EXPECT_EQ(text(n), "");
  wait(1);
  EXPECT_EQ(text(n), "RPRT -5\n");  // 300 ms after its frame went out
}

class HubShortTurnTest : public HubTest {
 protected:
  HubShortTurnTest() : HubTest(HubConfig{.turnWaitMs = 500}) {}
};

TEST_F(HubShortTurnTest, NetworkCommandWaitingTooLongForItsTurnFailsAndNeverGoesOut) {
  const ClientId a = cat("a");
  const ClientId b = cat("b");
  const ClientId n = net();
  send(a, kReadVfo);
  send(b, kReadTx);
  send(n, "f\n");  // behind two reads of a radio that does not answer: 600 ms
  wait(499);
  EXPECT_EQ(text(n), "");
  wait(1);
  EXPECT_EQ(text(n), "RPRT -5\n");
  wait(1000);
  EXPECT_EQ(take(kRadio), kReadVfo + kReadTx);
}

TEST_F(HubTest, PartialFrameIdleOver200MsIsDroppedAndReported) {
  const ClientId c = cat();
  send(c, Bytes{0x12, 0x34});
  wait(201);
  EXPECT_EQ(count("partial_frame"), 1u);
  send(c, kReadTx);
  EXPECT_EQ(take(kRadio), kReadTx);  // whole, not shifted by the stray bytes
  // Bytes 200 ms apart still make a frame.
  radio({0xFF});
  send(c, Bytes{0, 0});
  wait(200);
  send(c, Bytes{0, 0, 0xE7});
  EXPECT_EQ(take(kRadio), (Bytes{0, 0, 0, 0, 0xE7}));
  EXPECT_EQ(count("partial_frame"), 1u);
}

TEST_F(HubTest, TxMeterAnswersOneByteOrTwo) {
  const ClientId c = cat();
  const Bytes meter = {0, 0, 0, 0, 0xBD};
  const Bytes readRx = {0, 0, 0, 0, 0xE7};
  // Keyed: two bytes, the second a moment after the first.
  send(c, meter);
  radio({0x52});
  wait(19);
  radio({0x30});
  EXPECT_EQ(take(c), (Bytes{0x52, 0x30}));
  EXPECT_EQ(take(kRadio), meter);
  // Not keyed: one byte, and the line is free once no second one came.
  wait(401);  // past the cache
  send(c, meter);
  radio({0x00});
  send(c, readRx);
  EXPECT_EQ(take(kRadio), meter);
  wait(19);
  EXPECT_EQ(take(kRadio), Bytes{});
  wait(1);
  EXPECT_EQ(take(kRadio), readRx);
  EXPECT_EQ(take(c), Bytes{0x00});
}

TEST_F(HubTest, ClientThatKeyedGoesAwayAndPttIsReleased) {
  const ClientId c = cat();
  send(c, kPttOn);
  EXPECT_EQ(take(kRadio), kPttOn);
  EXPECT_TRUE(hub.keyed());
  wait(100);
  hub.disconnect(c, now);
  collect();
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_EQ(count("ptt_released"), 1u);
  EXPECT_FALSE(hub.keyed());
  wait(200);

  // Over the network too; a client unkeying itself is no fault.
  const ClientId n = net();
  send(n, "T 1\n");
  wait(60);
  EXPECT_EQ(take(kRadio), kPttOn);
  send(n, "T 0\n");
  wait(200);
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_EQ(count("ptt_released"), 1u);
  const ClientId m = net();
  send(m, "T 2\n");
  wait(60);
  hub.disconnect(n, now);
  hub.disconnect(m, now);
  collect();
  EXPECT_EQ(take(kRadio), kPttOn + kPttOff);
  EXPECT_EQ(count("ptt_released"), 2u);
}

TEST_F(HubTest, SenderClosingRightAfterWritingStillHasItsFramesSent) {
  const ClientId c = cat();
  const Bytes mode = {0x08, 0, 0, 0, 0x07};
  send(c, kReadTx + mode + kPttOn + mode + Bytes{0x01, 0x40});
  hub.disconnect(c, now);
  collect();
  EXPECT_EQ(count("partial_frame"), 1u);  // its trailing partial frame
  const ClientId next = cat();            // the next program on the same port
  const Bytes usb = {0x01, 0, 0, 0, 0x07};
  send(next, usb);
  wait(1000);
  // Its read has nobody to wait for it (it wrote on without waiting, then went) and its PTT on
  // nobody to unkey it: both are dropped. The next sender's bytes make a frame of their own,
  // which goes out in its turn.
  EXPECT_EQ(take(kRadio), mode + usb + mode);
}

const Bytes kToggle = {0, 0, 0, 0, 0x81};
const Bytes kOnA = {0x80, 0x00};  // the VFO byte
const Bytes kOnB = {0x81, 0x00};
const Bytes kFreqB = {0x14, 0x58, 0x00, 0x00, 0x08};  // 145.8 MHz FM

// The hub learns the other VFO once, by a toggle there and back, and answers reads of it from
// then on without touching the radio; a client that leaves a VFO chosen has the radio put there.
TEST_F(HubTest, OtherVfoLearntOnceThenReadWithoutToggling) {
  const ClientId n = net();
  send(n, "v\n");
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio(kOnA);
  send(n, "f\n");
  radio(kFreqAnswer);
  EXPECT_EQ(text(n), "VFOA\n14074000\n");
  EXPECT_EQ(take(kRadio), kReadFreq);

  send(n, "V VFOB\n");
  EXPECT_EQ(text(n), "RPRT 0\n");
  EXPECT_EQ(take(kRadio), Bytes{});  // only chosen
  send(n, "f\n");
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle + kReadFreq);
  radio(kFreqB);
  EXPECT_EQ(take(kRadio), kToggle);
  wait(60);  // the reply once the radio is back where it was
  EXPECT_EQ(text(n), "145800000\n");
  send(n, "V VFOA\n");
  EXPECT_EQ(text(n), "RPRT 0\n");

  // Known now: the NET client's open and a split refresh's reads cost no frame at all.
  wait(1000);
  send(n, "V VFOB\nf\nm\nv\nV VFOA\n");
  EXPECT_EQ(text(n), "RPRT 0\n145800000\nFM\n0\nVFOB\nRPRT 0\n");
  wait(1000);
  EXPECT_EQ(take(kRadio), Bytes{});

  // Left on B, with nothing more: the radio goes there, once.
  send(n, "V VFOB\n");
  EXPECT_EQ(text(n), "RPRT 0\n");
  wait(499);
  EXPECT_EQ(take(kRadio), Bytes{});
  wait(1);
  EXPECT_EQ(take(kRadio), kToggle);
  wait(1000);
  EXPECT_EQ(take(kRadio), Bytes{});
  send(n, "v\n");  // the radio's own VFO again, as its cache is gone
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio(kOnB);
  EXPECT_EQ(text(n), "VFOB\n");

  // A quit with a VFO chosen leaves it chosen too.
  send(n, "V VFOA\nq\n");
  hub.disconnect(n, now);
  collect();
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle);
  EXPECT_EQ(count("vfo_switched"), 0u);
}

// A set on the other VFO is toggle, set, read, toggle back with nothing of anyone else's in
// between; meanwhile others see the radio as it will be again.
TEST_F(HubTest, SetOnTheOtherVfoIsOneSequence) {
  const ClientId split = net("split");
  const ClientId poll = net("poll");
  const ClientId port = cat("port");
  const ClientId reader = cat("reader");
  send(split, "v\nV VFOB\nf\n");
  radio(kOnA);
  wait(60);
  radio(kFreqB);
  wait(60);
  send(split, "V VFOA\n");
  take(kRadio);
  text(split);

  wait(1000);
  send(split, "I 14075000\n");
  EXPECT_EQ(take(kRadio), kToggle);
  // B from what is known (the set is not out yet); A waits for the radio.
  send(poll, "V VFOB\nf\nV VFOA\nf\n");
  send(port, kReadTx);
  EXPECT_EQ(text(poll), "RPRT 0\n145800000\nRPRT 0\n");
  wait(100);
  EXPECT_EQ(take(kRadio), (Bytes{0x01, 0x40, 0x75, 0x00, 0x01}));
  wait(60);
  EXPECT_EQ(take(kRadio), kReadFreq);
  send(reader, kReadFreq);  // the same read, asked meanwhile: of VFO A, not this one of B
  radio({0x01, 0x40, 0x75, 0x00, 0x08});
  EXPECT_EQ(take(kRadio), kToggle);
  wait(60);
  EXPECT_EQ(text(split), "RPRT 0\n");
  // Then the others, in turn, on VFO A again.
  const Bytes next = take(kRadio);
  ASSERT_EQ(next.size(), 5u);
  radio(next == kReadTx ? Bytes{0xFF} : kFreqAnswer);
  radio(next == kReadTx ? kFreqAnswer : Bytes{0xFF});
  EXPECT_EQ(text(poll), "14074000\n");
  EXPECT_EQ(take(port), Bytes{0xFF});
  EXPECT_EQ(take(reader), kFreqAnswer);
}

TEST_F(HubTest, TwoClientsOpeningTogetherLearnTheOtherVfoOnce) {
  const ClientId a = net("a");
  const ClientId b = net("b");
  send(a, "v\n");
  radio(kOnA);
  take(kRadio);
  send(a, "V VFOB\nf\nV VFOA\n");
  send(b, "V VFOB\nf\nV VFOA\n");
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle + kReadFreq);
  radio(kFreqB);
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle);
  wait(500);
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(text(a), "VFOA\nRPRT 0\n145800000\nRPRT 0\n");
  EXPECT_EQ(text(b), "RPRT 0\n145800000\nRPRT 0\n");
}

TEST_F(HubTest, VfoSwitchedAtThePanelIsLearntAgain) {
  const ClientId n = net();
  send(n, "v\nV VFOB\nf\n");
  radio(kOnA);
  wait(60);
  radio(kFreqB);
  wait(60);
  send(n, "V VFOA\n");
  take(kRadio);
  text(n);
  // The operator pressed A/B: the next VFO read shows it, and what was known goes.
  wait(1000);
  send(n, "v\n");
  radio(kOnB);
  EXPECT_EQ(text(n), "VFOB\n");
  EXPECT_EQ(count("vfo_switched"), 1u);
  take(kRadio);
  send(n, "V VFOA\nf\n");
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle + kReadFreq);  // learnt again
  radio(kFreqAnswer);
  wait(60);
  EXPECT_EQ(take(kRadio), kToggle);
  EXPECT_EQ(text(n), "RPRT 0\n14074000\n");
}

TEST_F(HubTest, SeveralRequestsOnALineAnsweredInOneWrite) {
  const ClientId n = net();
  send(n, "fmv\n");
  radio(kFreqAnswer);
  radio(kOnA);
  const std::vector<Write> none = hub.takeWrites();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(text(n), "14074000\nUSB\n0\nVFOA\n");
  send(n, "+f +m\n");
  EXPECT_EQ(text(n),
            "get_freq:\nFrequency: 14074000\nRPRT 0\nget_mode:\nMode: USB\nPassband: 0\nRPRT 0\n");
}

TEST_F(HubTest, PttKeyedThenQuitStaysOnUntilUnkeyed) {
  const ClientId keyer = net("keyer");
  send(keyer, "T 1\nq\n");
  EXPECT_EQ(take(kRadio), kPttOn);
  wait(60);
  EXPECT_EQ(text(keyer), "RPRT 0\nRPRT 0\n");
  EXPECT_EQ(hub.takeClosing(), std::vector<ClientId>{keyer});
  hub.disconnect(keyer, now);
  collect();
  wait(1000);
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_TRUE(hub.keyed());
  EXPECT_EQ(count("ptt_left"), 1u);
  EXPECT_EQ(count("ptt_released"), 0u);
  const ClientId later = net("later");
  send(later, "T 0\nq\n");
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_FALSE(hub.keyed());
}

class HubTxLimitTest : public HubTest {
 protected:
  HubTxLimitTest() : HubTest(HubConfig{.txLimitMs = 2000}) {}
};

TEST_F(HubTxLimitTest, TransmitterKeyedTooLongIsUnkeyed) {
  const ClientId n = net();
  send(n, "T 1\n");
  take(kRadio);
  wait(1999);
  EXPECT_EQ(take(kRadio), Bytes{});
  wait(1);
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_EQ(count("tx_limit"), 1u);
  wait(5000);
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(count("tx_limit"), 1u);

  // Left keyed by a client that quit: the limit still holds.
  const ClientId keyer = net();
  send(keyer, "T 1\nq\n");
  wait(60);
  hub.disconnect(keyer, now);
  collect();
  EXPECT_EQ(take(kRadio), kPttOn);
  wait(2000);
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_EQ(count("tx_limit"), 2u);
}

TEST_F(HubTest, PortLostAndBack) {
  const ClientId n = net();
  const ClientId c = cat();
  send(c, kPttOn);
  take(kRadio);
  send(n, "f\n");
  hub.radioLost("device gone", now);
  collect();
  EXPECT_EQ(text(n), "RPRT -6\n");
  send(n, "+t\n");
  EXPECT_EQ(text(n), "get_ptt:\nRPRT -6\n");  // at once
  send(c, kReadFreq);
  hub.disconnect(c, now);  // the keyer goes away while the port is gone
  collect();
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(count("port_lost"), 1u);

  hub.radioBack(now);
  collect();
  EXPECT_EQ(count("port_back"), 1u);
  EXPECT_EQ(take(kRadio), kPttOff);  // first thing on the line when it is back
  wait(200);
  send(n, "f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(n), "14074000\n");
}

TEST_F(HubTest, WhatAVirtualPortWroteWaitsOutALostPort) {
  const ClientId c = cat();
  const Bytes usb = {0x01, 0, 0, 0, 0x07};
  const Bytes cw = {0x02, 0, 0, 0, 0x07};
  const Bytes lock = {0, 0, 0, 0, 0x00};
  send(c, usb + cw);
  EXPECT_EQ(take(kRadio), usb);
  hub.radioLost("device gone", now);
  collect();
  send(c, lock);  // written while the port is gone: accepted all the same
  wait(1000);
  EXPECT_EQ(take(kRadio), Bytes{});
  hub.radioBack(now);
  wait(1000);
  EXPECT_EQ(take(kRadio), cw + lock);  // in order, none lost

  // A PTT off written behind the exchange on the line, its port closed at once, then the radio's
  // port lost: the PTT off waits out the loss like the rest.
  send(c, kReadFreq);
  EXPECT_EQ(take(kRadio), kReadFreq);
  send(c, kPttOff);
  hub.disconnect(c, now);
  hub.radioLost("device gone", now);
  hub.radioBack(now);
  wait(1000);
  EXPECT_EQ(take(kRadio), kPttOff);
}

// Started before its radio's port exists, the hub serves as while a port is lost; the program
// tells where it waits and where it serves, so the hub reports neither.
TEST_F(HubTest, PortAwaitedAtTheStart) {
  hub.radioAwaited();
  const ClientId n = net();
  const ClientId c = cat();
  send(n, "f\n");
  EXPECT_EQ(text(n), "RPRT -6\n");
  const Bytes lock = {0, 0, 0, 0, 0x00};
  send(c, lock);
  wait(1000);
  EXPECT_EQ(take(kRadio), Bytes{});

  hub.radioBack(now);
  collect();
  EXPECT_EQ(take(kRadio), lock);
  wait(200);
  send(n, "f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(n), "14074000\n");
  EXPECT_EQ(count("port_lost") + count("port_back"), 0u);

  hub.radioLost("device gone", now);  // once it was there, its loss is told as ever
  hub.radioBack(now);
  collect();
  EXPECT_EQ(count("port_lost"), 1u);
  EXPECT_EQ(count("port_back"), 1u);
}

TEST_F(HubTest, BadInputCostsOnlyItsClient) {
  const ClientId bad = net("bad");
  const ClientId good = net("good");
  const std::string longLine(10'000, 'x');
  send(bad, longLine + "\n" + std::string("\x00\xff\x01\n", 4) + "f\n");
  EXPECT_EQ(text(bad), "RPRT -1\nRPRT -1\n");  // then its f waits for the radio
  EXPECT_EQ(count("bad_input"), 2u);
  send(good, "f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(good), "14074000\n");
  EXPECT_EQ(text(bad), "14074000\n");
}

// catdeck-send --port <virtual port> with 40 x "mode cw mode usb lock unlock", all in one write,
// while a network client keys and unkeys.
TEST_F(HubTest, BurstOfOnePortKeepsEveryFrameInOrderAndOthersTakeTurns) {
  const ClientId port = cat("burst");
  const ClientId n = net("keyer");
  const Bytes cw = {0x02, 0, 0, 0, 0x07}, usb = {0x01, 0, 0, 0, 0x07};
  const Bytes lock = {0, 0, 0, 0, 0x00}, unlock = {0, 0, 0, 0, 0x80};
  Bytes burst;
  for (int i = 0; i < 40; ++i) burst = burst + cw + usb + lock + unlock;
  send(port, burst);
  send(n, "T 1\n");
  wait(60);                              // the burst's first frame
  EXPECT_EQ(take(kRadio), cw + kPttOn);  // its turn comes next
  wait(60);
  EXPECT_EQ(text(n), "RPRT 0\n");
  wait(1000);
  send(n, "T 0\n");
  wait(60 + 200);  // the frame on the line, then PTT off and the radio's time after it
  EXPECT_EQ(text(n), "RPRT 0\n");
  wait(60'000);
  const Bytes sent = take(kRadio);
  EXPECT_EQ(sent.size(), (159 + 1) * CatFrame::size);
  Bytes burstSeen;  // the radio's line without the keyer's frames
  for (std::size_t at = 0; at + CatFrame::size <= sent.size(); at += CatFrame::size) {
    const Bytes frame(sent.begin() + static_cast<long>(at),
                      sent.begin() + static_cast<long>(at + CatFrame::size));
    if (frame != kPttOff) burstSeen = burstSeen + frame;
  }
  EXPECT_EQ(burstSeen, Bytes(burst.begin() + 5, burst.end()));  // the first went before
}

TEST_F(HubTest, PowerOffIsToldAndTheRadioCanBeTurnedOnAgain) {
  const ClientId logger = cat("logger");
  const ClientId n = net();
  send(logger, Bytes{0, 0, 0, 0, 0x8F});
  EXPECT_EQ(count("power_off"), 1u);
  wait(60);
  take(kRadio);
  send(n, "\\get_powerstat\n");  // asked of the radio, which does not answer
  EXPECT_EQ(take(kRadio), kReadTx);
  wait(300);
  EXPECT_EQ(text(n), "0\n");
  send(n, "F 14074000\n");  // not sent to a radio that does not answer: it fails
  EXPECT_EQ(take(kRadio), kReadTx);
  wait(300);
  EXPECT_EQ(text(n), "RPRT -5\n");
  EXPECT_EQ(take(kRadio), Bytes{});

  // The wake-up bytes and the power-on frame: nobody's frame between them.
  send(n, "\\set_powerstat 1\n");
  send(logger, kReadTx);
  EXPECT_EQ(take(kRadio), Bytes(5, 0xFF));
  wait(200);
  EXPECT_EQ(take(kRadio), (Bytes{0, 0, 0, 0, 0x0F}));
  wait(60);
  EXPECT_EQ(text(n), "RPRT 0\n");
  EXPECT_EQ(take(kRadio), kReadTx);
  EXPECT_EQ(count("power_on"), 1u);
  radio({0xFF});  // after the silence, taken for a late answer: asked again once it is quiet
  wait(250);
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0xFF});
  send(n, "\\get_powerstat\n");
  EXPECT_EQ(text(n), "1\n");
  send(n, "T 1\n");  // a radio that answers is on: keying goes out and succeeds
  EXPECT_EQ(take(kRadio), kPttOn);
  wait(60);
  EXPECT_EQ(text(n), "RPRT 0\n");
  send(n, "T 0\n");
  wait(200);
  EXPECT_EQ(text(n), "RPRT 0\n");
  take(kRadio);

  // A CAT program's own wake-up bytes and power-on frame do the same.
  send(n, "\\set_powerstat 0\n");
  wait(60);
  EXPECT_EQ(text(n), "RPRT 0\n");
  send(logger, Bytes(5, 0xFF) + Bytes{0, 0, 0, 0, 0x0F});
  wait(300);
  send(n, "\\get_powerstat\n");
  EXPECT_EQ(text(n), "1\n");
  EXPECT_EQ(count("power_on"), 2u);
}

TEST_F(HubTest, SetCommandsToASilentRadioFail) {
  const ClientId n = net();
  send(n, "t\n");
  wait(300);
  EXPECT_EQ(text(n), "RPRT -5\n");
  take(kRadio);
  // A set is not sent: a read asks whether the radio is back, and the set fails when it is not.
  for (const char* set : {"F 7074000\n", "M USB -1\n", "T 1\n"}) {
    send(n, set);
    EXPECT_EQ(take(kRadio), kReadTx) << set;
    wait(300);
    EXPECT_EQ(text(n), "RPRT -5\n") << set;
    EXPECT_EQ(take(kRadio), Bytes{}) << set;
  }
  // PTT off always goes out.
  send(n, "T 0\n");
  EXPECT_EQ(take(kRadio), kPttOff);
  wait(200);
  EXPECT_EQ(text(n), "RPRT 0\n");
  hub.radioLost("device gone", now);
  collect();
  send(n, "F 7074000\n");
  EXPECT_EQ(text(n), "RPRT -6\n");
}

TEST_F(HubTest, StrayBytesAreDroppedAndReportedOnce) {
  const ClientId c = cat();
  radio({0x01, 0x02, 0x03});
  send(c, kReadTx);
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0xFF, 0x77});  // one answer, one byte too many
  EXPECT_EQ(take(c), Bytes{0xFF});
  EXPECT_EQ(count("stray_bytes"), 1u);
}

TEST_F(HubTest, QuitClosesAfterTheReply) {
  const ClientId n = net();
  send(n, "q\nf\n");
  EXPECT_EQ(text(n), "RPRT 0\n");
  EXPECT_EQ(hub.takeClosing(), std::vector<ClientId>{n});
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(count("client"), 1u);
}

// The frame gap is judged by what the hub saw: bytes that were waiting when it got to them are no
// gap however late that was, and a partial frame goes only once the port was seen empty that long.
TEST_F(HubTest, AGapIsOneTheHubSaw) {
  const ClientId c = hub.connectPort("slow writer");  // its port read by hand here
  const Bytes lock = {0x01, 0x08, 0, 0, 0x01};
  // Two bytes of a frame, the port found empty, then the rest `later` ms on.
  const struct {
    const char* what;
    Millis later;
    bool lookedAgain;  // the port was found empty again just before the rest was read
    bool held;         // the hub held the writer and read nothing meanwhile
    bool frame;        // the frame goes out
  } cases[] = {
      {"the hub busy 300 ms: the rest was waiting when it got to it", 300, false, false, true},
      {"found empty again at 200 ms: not yet a gap", 200, true, false, true},
      {"the writer held 500 ms: no gap ran", 500, true, true, true},
      {"found empty again at 201 ms: a gap", 201, true, false, false},  // its tail stays unframed
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::size_t dropped = count("partial_frame");
    hub.fromClient(c, lock.data(), 2, now);
    hub.portEmpty(c, now);
    if (k.held) hub.notReading(c);
    if (!k.held) {
      EXPECT_EQ(hub.nextDeadline(), now + 201);  // when it looks again
    }
    now += k.later;
    if (k.lookedAgain)
      hub.portEmpty(c, now);
    else
      hub.tick(now);
    hub.fromClient(c, lock.data() + 2, 3, now);
    collect();
    EXPECT_EQ(take(kRadio), k.frame ? lock : Bytes{});
    EXPECT_EQ(count("partial_frame"), dropped + (k.frame ? 0 : 1));
    if (k.frame) wait(100);
  }

  // Bytes of two programs mixed: none makes a frame until a gap was seen.
  hub.resync(c, now);
  hub.fromClient(c, (lock + lock).data(), 10, now);
  hub.portEmpty(c, now);
  now += 201;
  hub.portEmpty(c, now);
  hub.fromClient(c, lock.data(), 5, now);
  collect();
  EXPECT_EQ(take(kRadio), lock);
}

// PTT off goes out next, ahead of every client's turn, and is never failed for waiting.
TEST_F(HubTest, PttOffGoesFirst) {
  const ClientId keyer = net("keyer");
  const ClientId flood = cat("flood");
  std::vector<ClientId> busy;
  for (int i = 0; i < 20; ++i) busy.push_back(net("busy"));
  send(keyer, "T 1\n");
  EXPECT_EQ(take(kRadio), kPttOn);
  wait(60);
  EXPECT_EQ(text(keyer), "RPRT 0\n");
  const Bytes mode = {0x01, 0, 0, 0, 0x07};
  Bytes burst;
  for (int i = 0; i < 20; ++i) burst = burst + mode;
  send(flood, burst);
  for (const ClientId b : busy) send(b, "F 14074000\n");
  take(kRadio);
  wait(30);  // in the middle of an exchange
  send(keyer, "T 0\n");
  wait(30);
  EXPECT_EQ(take(kRadio), kPttOff);  // next, whatever waits
  wait(200);
  EXPECT_EQ(text(keyer), "RPRT 0\n");

  // A virtual port's PTT off too; a PTT on it wrote before goes just before it, with what it wrote
  // before that PTT on (never a transmission on the frequency it was leaving).
  const Bytes qsy = {0x01, 0x40, 0x75, 0x00, 0x01};
  const struct {
    Bytes written;
    Bytes next;  // what goes out next, after at most the exchange on the line
  } cases[] = {
      {kPttOn + mode + kPttOff, kPttOn + kPttOff},
      {qsy + kPttOn + kPttOff, qsy + kPttOn + kPttOff},
  };
  for (const auto& c : cases) {
    send(cat("keyer port"), c.written);
    wait(500);
    const Bytes sent = take(kRadio);
    const auto at = std::search(sent.begin(), sent.end(), c.next.begin(), c.next.end());
    ASSERT_NE(at, sent.end());
    EXPECT_LE(at - sent.begin(), static_cast<long>(CatFrame::size));
  }
  wait(10'000);
  EXPECT_FALSE(hub.keyed());
}

// A frequency the radio was set to is known as if it had been read: a program asking just after
// another's QSY is told the new frequency without a read. While the radio transmits it refuses
// to tune, and the frequency is read again.
TEST_F(HubTest, AFrequencyTheRadioTookIsKnown) {
  const ClientId poller = net("poller");
  const ClientId other = net("other");
  send(poller, "t\nf\n");
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0xFF});
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(poller), "0\n14074000\n");

  send(other, "F 7074000\n");
  EXPECT_EQ(take(kRadio), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
  wait(60);
  send(poller, "f\n");
  EXPECT_EQ(text(poller), "7074000\n");
  EXPECT_EQ(take(kRadio), Bytes{});

  send(other, "T 1\n");
  wait(60);
  send(other, "F 14074000\n");
  wait(60);
  EXPECT_EQ(text(other), "RPRT 0\nRPRT 0\nRPRT 0\n");
  take(kRadio);
  send(poller, "f\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
}

// Programs that read now and then are answered in about one exchange however many clients keep
// the line busy; reads ahead of the turns take no more than their share of it, and one nobody
// waits for any more is not sent.
TEST_F(HubTest, ReadsNowAndThenGoAheadOfBusyClients) {
  const Bytes qsy = {0x01, 0x40, 0x74, 0x00, 0x01};
  const Bytes readRx = {0, 0, 0, 0, 0xE7};
  auto eeprom = [](int i) { return Bytes{0x00, static_cast<std::uint8_t>(0x10 + i), 0, 0, 0xBB}; };
  for (int i = 0; i < 10; ++i) send(net("busy"), "F 14074000\n");
  EXPECT_EQ(take(kRadio), qsy);

  // Five programs read at once: four go ahead, one after another, and the fifth waits its turn.
  for (int i = 0; i < 5; ++i) send(cat("reader"), eeprom(i));
  wait(60);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(take(kRadio), eeprom(i));
    radio({0x00, 0x00});
  }
  EXPECT_EQ(take(kRadio), qsy);

  wait(400);  // one more may go ahead now; the line is still busy
  const ClientId gone = net("gone");
  send(gone, "l STRENGTH\n");
  hub.disconnect(gone, now);
  wait(3000);
  const Bytes rest = take(kRadio);
  EXPECT_EQ(std::search(rest.begin(), rest.end(), readRx.begin(), readRx.end()), rest.end());
  const Bytes fifth = eeprom(4);
  EXPECT_NE(std::search(rest.begin(), rest.end(), fifth.begin(), fifth.end()), rest.end());
}

// What a client may have waiting is bounded by the radio's time: past it the hub takes none of
// its input until the line has carried some; nothing it wrote is dropped.
TEST_F(HubTest, InputIsTakenOnlyAsTheLineCarriesIt) {
  const ClientId flood = cat("flood");
  const ClientId other = cat("other");
  const Bytes lock = {0, 0, 0, 0, 0x00};
  int frames = 0;
  while (hub.wantsInput(flood) && frames < 1000) {
    send(flood, lock);
    ++frames;
  }
  ASSERT_LT(frames, 1000);
  const int alone = frames;
  EXPECT_GE(alone, 10);  // a couple of seconds of the radio's time
  send(other, lock);     // another client busy too: each frame waits a turn of both
  EXPECT_FALSE(hub.wantsInput(flood));
  wait(1200);
  EXPECT_TRUE(hub.wantsInput(flood));  // the line carried some
  wait(60'000);
  EXPECT_EQ(take(kRadio).size(), static_cast<std::size_t>(frames + 1) * CatFrame::size);

  // A network client's lines likewise.
  const ClientId n = net();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "F 7074000\n";
  send(n, lines);
  EXPECT_FALSE(hub.wantsInput(n));

  // PTT offs go first, and count all the same.
  const ClientId offs = cat("offs");
  int offFrames = 0;
  while (hub.wantsInput(offs) && offFrames < 1000) {
    send(offs, kPttOff);
    ++offFrames;
  }
  EXPECT_LT(offFrames, 1000);
}

// Clients answered a moment ago write again in a moment: a port read then may queue no more than
// while they waited, else each of its frames would wait a turn of all of them once they are back.
TEST_F(HubTest, ClientsBusyAMomentAgoStillShareTheLine) {
  const Bytes lock = {0, 0, 0, 0, 0x00};
  for (int i = 0; i < 20; ++i) send(net("busy"), "F 14074000\n");
  wait(20 * 60 + 100);  // all answered: nothing waits
  const ClientId port = cat("port");
  auto fill = [&] {
    int frames = 0;
    while (hub.wantsInput(port) && frames < 100) {
      send(port, lock);
      ++frames;
    }
    return frames;
  };
  EXPECT_LE(fill(), 2);
  wait(3000);  // the line has been quiet for longer than the bound's time
  EXPECT_GE(fill(), 10);
}

// No deadline passes without what it is for: the program's timer would fire again at once.
TEST_F(HubTest, EveryDeadlineIsActedOn) {
  const ClientId n = net();
  send(n, "v\n");
  radio(kOnA);
  // A VFO chosen, then a quit with more lines behind it, the replies unread.
  send(n, "V VFOB\nq\nf\n");
  for (int i = 0; i < 3; ++i) {
    now += 1000;
    hub.tick(now);
    collect();
    const std::optional<Millis> next = hub.nextDeadline();
    EXPECT_TRUE(!next || *next > now) << *next << " at " << now;
  }
}

// A frame a port has begun is read to its end even when the port's share of the line shrinks
// meanwhile, so that whether its writer paused within it is seen.
TEST_F(HubTest, AFrameBegunIsReadToItsEnd) {
  const ClientId port = cat("port");
  const Bytes lock = {0, 0, 0, 0, 0x00};
  while (hub.inputRoom(port) > CatFrame::size) send(port, lock);
  send(port, Bytes{0x01, 0x40, 0x74});
  send(cat("other"), lock);  // two busy now: each frame waits a turn of both
  EXPECT_EQ(hub.inputRoom(port), 2u);
  EXPECT_TRUE(hub.wantsInput(port));
}

// A client that shuts down its side after its input gets every reply, then is closed.
TEST_F(HubTest, HalfClosedClientGetsEveryReply) {
  const ClientId n = net();
  send(n, "F 14074000\nf\nT 1\nT 0");  // the last line without its line end
  wait(60);
  hub.inputEnded(n, now);
  collect();
  EXPECT_TRUE(hub.takeClosing().empty());
  wait(60);
  radio(kFreqAnswer);
  wait(60);
  wait(300);
  EXPECT_EQ(text(n), "RPRT 0\n14074000\nRPRT 0\nRPRT 0\n");
  EXPECT_EQ(take(kRadio), (Bytes{0x01, 0x40, 0x74, 0x00, 0x01}) + kReadFreq + kPttOn + kPttOff);
  EXPECT_EQ(hub.takeClosing(), std::vector<ClientId>{n});
}

// A set the radio cannot take is refused before anything is sent.
TEST_F(HubTest, SetsOfFrequenciesTheRadioCannotTuneAreRefused) {
  const ClientId n = net();
  for (const char* set :
       {"F -1\n", "F 0\n", "I -1\n", "F 0.004\n", "F VFOA -14074000\n", "F 999999990\n",
        "F 470000010\n", "I 56000010\n", "K 999999990 USB -1\n"}) {
    send(n, set);
    EXPECT_EQ(text(n), "RPRT -1\n") << set;
  }
  EXPECT_EQ(take(kRadio), Bytes{});
}

// While the hub keyed the radio and the radio said it transmits, a frequency set changes
// nothing (the radio does not tune then): what it said of its frequency still serves a read.
TEST_F(HubTest, AFrequencySetWhileTransmittingLeavesTheFrequencyKnown) {
  const ClientId poller = net("poller");
  const ClientId keyer = net("keyer");
  send(keyer, "T 1\n");
  wait(60);
  EXPECT_EQ(take(kRadio), kPttOn);
  send(poller, "t\nf\n");
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0x08});  // transmitting
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(poller), "1\n14074000\n");
  send(keyer, "F 7074000\n");
  wait(60);
  take(kRadio);
  send(poller, "f\n");
  EXPECT_EQ(text(poller), "14074000\n");
  EXPECT_EQ(take(kRadio), Bytes{});
}

// The settings the radio cannot report: each command sends the frames Hamlib's backend for the
// model sends (measured with rigctld -m 1022 and -m 1020 on the virtual radio), a value out of
// range sends nothing, and a read answers what the hub saw set, else "not available".
struct SettingCase {
  RadioModel model;
  const char* command;
  Bytes frames;
  const char* reply;
};

class HubSettingsTest : public HubTest, public ::testing::WithParamInterface<SettingCase> {
 protected:
  HubSettingsTest() : HubTest(HubConfig{.model = GetParam().model}) {}
};

TEST_P(HubSettingsTest, SendsWhatHamlibSends) {
  const SettingCase& c = GetParam();
  const ClientId n = net();
  send(n, std::string(c.command) + "\n");
  wait(200);
  EXPECT_EQ(take(kRadio), c.frames);
  EXPECT_EQ(text(n), c.reply);
}

Bytes tone_mode(std::uint8_t p1) { return {p1, 0, 0, 0, 0x0A}; }

INSTANTIATE_TEST_SUITE_P(
    Vocabulary, HubSettingsTest,
    ::testing::Values(
        SettingCase{RadioModel::Ft857, "J 1250", {0x00, 0x00, 0x01, 0x25, 0xF5}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "J -500", {0xFF, 0x00, 0x00, 0x50, 0xF5}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "J 10000", {}, "RPRT -1\n"},
        SettingCase{RadioModel::Ft857, "U RIT 1", {0, 0, 0, 0, 0x05}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "U RIT 0", {0, 0, 0, 0, 0x85}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "R +", {0x49, 0, 0, 0, 0x09}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "R -", {0x09, 0, 0, 0, 0x09}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "R 0", {0x89, 0, 0, 0, 0x09}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "O 600000", {0x00, 0x06, 0x00, 0x00, 0xF9}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "O 100000000", {}, "RPRT -1\n"},
        SettingCase{RadioModel::Ft857, "C 885",
                    Bytes{0x08, 0x85, 0x08, 0x85, 0x0B} + tone_mode(0x4A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "C 886", {}, "RPRT -1\n"},
        SettingCase{RadioModel::Ft857, "D 23",
                    Bytes{0x00, 0x23, 0x00, 0x23, 0x0C} + tone_mode(0x0C), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "D 24", {}, "RPRT -1\n"},
        SettingCase{RadioModel::Ft857, "U TONE 1", tone_mode(0x4A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "U TSQL 1", tone_mode(0x2A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "U CSQL 1", tone_mode(0x0A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "U TONE 0", tone_mode(0x8A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "\\set_ctcss_sql 885",
                    Bytes{0x08, 0x85, 0x08, 0x85, 0x0B} + tone_mode(0x2A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "\\set_dcs_sql 23",
                    Bytes{0x00, 0x23, 0x00, 0x23, 0x0C} + tone_mode(0x0A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft857, "j", {}, "RPRT -11\n"},
        SettingCase{RadioModel::Ft857, "r", {}, "RPRT -11\n"},
        SettingCase{RadioModel::Ft857, "o", {}, "RPRT -11\n"},
        SettingCase{RadioModel::Ft857, "c", {}, "RPRT -11\n"},
        SettingCase{RadioModel::Ft857, "d", {}, "RPRT -11\n"},
        // The FT-817 has no DCS encoder alone: the code goes without a mode.
        SettingCase{RadioModel::Ft817, "D 23", {0x00, 0x23, 0x00, 0x23, 0x0C}, "RPRT 0\n"},
        SettingCase{RadioModel::Ft817, "C 885",
                    Bytes{0x08, 0x85, 0x08, 0x85, 0x0B} + tone_mode(0x4A), "RPRT 0\n"},
        SettingCase{RadioModel::Ft817, "U CSQL 1", tone_mode(0x0A), "RPRT 0\n"}));

TEST_F(HubTest, SettingsSetThroughTheHubAreReadBack) {
  const ClientId setter = net("setter");
  const ClientId reader = net("reader");
  send(setter, "J -500\nR -\nO 600000\nC 885\nD 754\n");
  wait(1000);
  take(kRadio);
  EXPECT_EQ(text(setter), "RPRT 0\nRPRT 0\nRPRT 0\nRPRT 0\nRPRT 0\n");
  send(reader, "j\nr\no\nc\nd\n+r\n");
  EXPECT_EQ(text(reader), "-500\n-\n600000\n885\n754\nget_rptr_shift:\nRptr Shift: -\nRPRT 0\n");
  EXPECT_EQ(take(kRadio), Bytes{});
  // A virtual port's frame is seen set too.
  const ClientId port = cat();
  send(port, Bytes{0x89, 0, 0, 0, 0x09});
  wait(100);
  send(reader, "r\n");
  EXPECT_EQ(text(reader), "None\n");
}

// `m` names what DIG means on the radio now, as Hamlib's backends do: it reads the byte the
// radio's menu keeps that in, only when the mode is DIG.
TEST_F(HubTest, TheDigitalModeIsNamed) {
  const ClientId n = net();
  const struct {
    std::uint8_t subMode;  // the byte's top three bits, in the FT-857's numbering
    const char* name;
  } cases[] = {{0, "RTTY"},   {1, "RTTYR"},  {2, "PKTLSB"},
               {3, "PKTUSB"}, {4, "PKTLSB"}, {5, "PKTUSB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wait(2000);  // nothing cached
    send(n, "m\n");
    EXPECT_EQ(take(kRadio), kReadFreq);
    radio({0x01, 0x40, 0x74, 0x00, 0x0A});
    EXPECT_EQ(take(kRadio), (Bytes{0x00, 0x78, 0, 0, 0xBB}));
    radio({static_cast<std::uint8_t>(c.subMode << 5), 0x00});
    EXPECT_EQ(text(n), std::string(c.name) + "\n0\n");
  }
  wait(2000);
  send(n, "m\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);  // USB: nothing more is read
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(text(n), "USB\n0\n");
}

// A set to what the radio holds for sure (said or set within a second, nobody else's set since)
// changes nothing and is not sent; a PTT always is.
TEST_F(HubTest, ASetThatChangesNothingIsNotSent) {
  const ClientId n = net("n");
  const ClientId other = net("other");
  send(n, "v\nf\n");
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio({0x80, 0x00});
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(n), "VFOA\n14074000\n");

  const Bytes to7074 = {0x00, 0x70, 0x74, 0x00, 0x01};
  const Bytes toCw = {0x02, 0, 0, 0, 0x07};
  const Bytes splitOn = {0, 0, 0, 0, 0x02};
  const struct {
    ClientId who;
    const char* line;
    Bytes sent;
    Millis after;  // then let this much time pass
  } steps[] = {
      {n, "F 14074000\n", {}, 10},  // what the radio just said
      {n, "M USB -1\n", {}, 10},
      {n, "F 7074000\n", to7074, 60},
      {n, "F 7074000\n", {}, 10},
      {other, "F 7074000\n", {}, 10},  // it holds that for everyone
      {other, "M CW -1\n", toCw, 60},
      {n, "F 7074000\nM CW -1\n", {}, 10},  // what another's set made known is sure too
      {n, "S 1 VFOB\n", splitOn, 60},
      {n, "S 1 VFOB\n", {}, 10},
      {n, "T 1\n", kPttOn, 60},
      {n, "T 1\n", kPttOn, 1000},  // never for PTT
      {n, "T 0\n", kPttOff, 300},
      {n, "F 7074000\n", to7074, 60},  // over a second old
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    send(step.who, step.line);
    wait(step.after);
    EXPECT_EQ(take(kRadio), step.sent);
    EXPECT_EQ(text(step.who).rfind("RPRT 0\n", 0), 0u);
  }
}

// Hamlib's FLRig backend, for WSJT-X's split "Rig", sets split and VFO B twice for one Tune: the
// second time changes nothing and sends nothing (one toggle pair where there were two).
TEST_F(HubTest, FlrigSplitSetTwiceTogglesOnce) {
  const ClientId n = net("n");
  const ClientId f = flrig("wsjtx");
  send(n, "v\n");
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio(kOnA);
  text(n);
  const std::string calls = call("rig.set_split", {xmlrpc::Value(std::int32_t{1})}) +
                            call("rig.set_vfoB", {xmlrpc::Value(14'075'000.0)});
  send(f, calls);
  wait(60);
  EXPECT_EQ(take(kRadio), (Bytes{0, 0, 0, 0, 0x02}) + kToggle);
  wait(60);
  EXPECT_EQ(take(kRadio), (Bytes{0x01, 0x40, 0x75, 0x00, 0x01}));
  wait(60);
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio({0x01, 0x40, 0x75, 0x00, 0x01});
  EXPECT_EQ(take(kRadio), kToggle);
  wait(60);
  text(f);
  send(f, calls);
  wait(200);
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_EQ(text(f).find("fault"), std::string::npos);
}

// What flrig's clients poll every second (WSJT-X: rig.get_AB and rig.get_split) is answered from
// what the hub surely knows, without a frame; once that is old, the radio is asked again.
TEST_F(HubTest, TheVfoAndSplitAreAnsweredFromWhatIsSure) {
  const ClientId n = net("n");
  const ClientId f = flrig("wsjtx");
  send(n, "v\ns\n");
  EXPECT_EQ(take(kRadio), kReadVfo);
  radio({0x80, 0x00});
  EXPECT_EQ(take(kRadio), kReadTx);
  radio({0xFF});  // receiving: split is in the EEPROM
  EXPECT_EQ(take(kRadio), (Bytes{0, 0x8C, 0, 0, 0xBB}));
  radio({0x00, 0x80});
  wait(10);
  EXPECT_EQ(text(n), "VFOA\n1\nVFOB\n");
  send(f, call("rig.get_AB") + call("rig.get_split"));
  EXPECT_EQ(take(kRadio), Bytes{});
  const std::string answers = text(f);
  EXPECT_NE(answers.find("<value>A</value>"), std::string::npos) << answers;
  EXPECT_NE(answers.find("<i4>1</i4>"), std::string::npos) << answers;
  wait(1000);
  send(f, call("rig.get_AB"));
  EXPECT_EQ(take(kRadio), kReadVfo);
}

// A client whose connection fails (a reset, as a crashing program's) is gone at once and its PTT
// released, whatever its face says of closing: flrig's clients leave the transmitter keyed when
// they close, but a failure asks for nothing.
TEST_F(HubTest, AFailedConnectionReleasesPttWhateverItsFace) {
  const struct {
    const char* what;
    bool flrigFace;
    Hub::Departure how;
    bool released;
  } cases[] = {
      {"rig daemon client closes", false, Hub::Departure::Closed, true},
      {"rig daemon client resets", false, Hub::Departure::Failed, true},
      {"flrig client closes: left keyed", true, Hub::Departure::Closed, false},
      {"flrig client resets", true, Hub::Departure::Failed, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ClientId c = k.flrigFace ? flrig() : net();
    send(c, k.flrigFace ? call("rig.set_ptt", {xmlrpc::Value(std::int32_t{1})}) : "T 1\n");
    wait(60);
    ASSERT_EQ(take(kRadio), kPttOn);
    hub.disconnect(c, now, k.how);
    collect();
    EXPECT_EQ(take(kRadio), k.released ? kPttOff : Bytes{});
    EXPECT_EQ(hub.keyed(), !k.released);
    if (hub.keyed()) {
      send(net(), "T 0\n");
      wait(60);
      take(kRadio);
    }
    wait(200);
  }
}

// No client's input stops the hub hearing another's: each has its own bound, and when all of
// them together hold too much, those holding the most are ended and told so; a keyer is still
// read, and its PTT off goes out.
class HubBudgetTest : public HubTest {
 protected:
  static HubConfig config() {
    HubConfig c;
    c.maxPendingBytes = 16 * 1024;
    c.maxTotalPendingBytes = 64 * 1024;
    return c;
  }
  HubBudgetTest() : HubTest(config()) {}
};

TEST_F(HubBudgetTest, ClientsHoldingTheMostAreEndedAndTheOthersStillHeard) {
  const ClientId keyer = net("keyer");
  send(keyer, "T 1\n");
  wait(60);
  ASSERT_EQ(take(kRadio), kPttOn);
  std::string polls;
  while (polls.size() < 15 * 1024) polls += "f\n";
  std::vector<ClientId> hogs;
  for (int i = 0; i < 8; ++i) {
    hogs.push_back(net("hog"));
    send(hogs.back(), i < 6 ? polls : polls.substr(0, 2 * 1024));  // six hold the most
  }
  EXPECT_TRUE(hub.wantsInput(keyer));
  EXPECT_GE(count("client_ended"), 1u);
  const std::vector<ClientId> closing = hub.takeClosing();
  for (const ClientId hog : hogs) {
    const bool ended = std::find(closing.begin(), closing.end(), hog) != closing.end();
    const std::string said = text(hog);
    EXPECT_EQ(ended, said.ends_with("RPRT -3\n")) << said.substr(said.size() - 20);
  }
  // The two that held little are not among those ended.
  EXPECT_EQ(std::count(closing.begin(), closing.end(), hogs[6]), 0);
  EXPECT_EQ(std::count(closing.begin(), closing.end(), hogs[7]), 0);
  send(keyer, "T 0\n");
  wait(400);  // the read on the line times out: nobody answers here
  const Bytes line = take(kRadio);
  ASSERT_GE(line.size(), kPttOff.size());
  EXPECT_TRUE(std::search(line.begin(), line.end(), kPttOff.begin(), kPttOff.end()) != line.end());
  EXPECT_FALSE(hub.keyed());
}

// A request begun must come whole in time: a head within the limit, a body that keeps coming.
// A client that sends nothing at all, or whole requests slowly, is not timed.
TEST_F(HubTest, ARequestThatDoesNotComeWholeInTimeEndsItsConnection) {
  const std::string whole = call("rig.get_ptt");
  const std::size_t head = whole.find("\r\n\r\n") + 4;
  const struct {
    const char* what;
    std::vector<std::pair<Millis, std::size_t>> sends;  // after how long, how many more bytes
    bool ended;
  } cases[] = {
      {"idle, no byte sent", {{12'000, 0}}, false},
      {"a head dripping past 10 s", {{0, 10}, {4000, 10}, {4000, 10}, {4000, 0}}, true},
      {"a body paused 10 s", {{0, head + 5}, {10'000, 0}}, true},
      {"a body dripping within the limit", {{0, head + 5}, {9000, 5}, {9000, 5}, {1000, 0}}, false},
      {"whole requests, 11 s apart", {{0, whole.size()}, {11'000, 0}}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ClientId c = flrig();
    std::size_t sent = 0;
    for (const auto& [after, bytes] : k.sends) {
      wait(after);
      if (bytes > 0) {
        send(c, whole.substr(sent, bytes));
        sent += bytes;
      }
      radio({0x00});  // a PTT read, if one is on the line
    }
    const std::vector<ClientId> closing = hub.takeClosing();
    const bool ended = std::find(closing.begin(), closing.end(), c) != closing.end();
    EXPECT_EQ(ended, k.ended);
    const std::string said = text(c);
    EXPECT_EQ(said.starts_with("HTTP/1.1 408 "), k.ended) << said;
    hub.disconnect(c, now);
    collect();
    wait(500);
  }
}

// A writer held at its bound writes its next frame as soon as one of its own has gone, however
// far its share of the line shrank meanwhile: each frame waits about a turn of the busy clients,
// never the drain of all it had queued (its program's own time limit would run out first).
TEST_F(HubTest, AHeldWriterWritesAFrameForEachOfItsOwnThatGoes) {
  const ClientId writer = cat("writer");
  const Bytes lock = {0, 0, 0, 0, 0x00};
  int queued = 0;
  while (hub.inputRoom(writer) >= CatFrame::size && queued < 1000) {
    send(writer, lock);
    ++queued;
  }
  ASSERT_GE(queued, 10);  // alone, a couple of seconds of the line
  for (int i = 0; i < 5; ++i) send(net("poller"), "F 7074000\n");  // now it shares the line
  const auto changes = hub.takeInputChanges();
  EXPECT_TRUE(std::find(changes.begin(), changes.end(), std::pair{writer, false}) != changes.end());
  take(kRadio);  // what went out while it was alone
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    // Until one of its frames goes out, its writer waits.
    Millis waited = 0;
    for (; waited < 2000; waited += 5) {
      const Bytes line = take(kRadio);
      if (std::search(line.begin(), line.end(), lock.begin(), lock.end()) != line.end()) break;
      EXPECT_EQ(hub.inputRoom(writer), 0u);
      wait(5);
    }
    ASSERT_LT(waited, 2000);
    EXPECT_GE(hub.inputRoom(writer), CatFrame::size);
    send(writer, lock);
  }
}

// A face that only watches the radio, as a panel does: what it was told, in order.
class Watcher final : public Session {
 public:
  std::vector<std::string> receive(std::string_view) override { return {}; }
  void inputEnded() override {}
  std::optional<RadioRequest> next() override { return std::nullopt; }
  void complete(const RadioOutcome&) override {}
  std::string takeReply() override { return std::exchange(reply_, {}); }
  bool finished() const override { return false; }
  bool quit() const override { return false; }
  std::size_t pendingBytes() const override { return 0; }
  std::size_t requestsWaiting() const override { return 0; }
  void end(Ending) override {}
  bool watchesRadio() const override { return true; }
  void radioChanged(const RadioState& state, unsigned changed) override {
    told.push_back({state, changed});
    reply_ += "changed\n";
  }
  std::vector<std::pair<RadioState, unsigned>> told;

 private:
  std::string reply_;
};

// A session that comes to watch later (a web page once its socket is open) is told everything
// then; until then it is told nothing, however the radio changes.
class LateWatcher final : public Session {
 public:
  std::vector<std::string> receive(std::string_view bytes) override {
    if (bytes == "watch") watching_ = true;
    return {};
  }
  void inputEnded() override {}
  std::optional<RadioRequest> next() override { return std::nullopt; }
  void complete(const RadioOutcome&) override {}
  std::string takeReply() override { return {}; }
  bool finished() const override { return false; }
  bool quit() const override { return false; }
  std::size_t pendingBytes() const override { return 0; }
  std::size_t requestsWaiting() const override { return 0; }
  void end(Ending) override {}
  bool watchesRadio() const override { return watching_; }
  void radioChanged(const RadioState&, unsigned changed) override { told.push_back(changed); }
  std::vector<unsigned> told;

 private:
  bool watching_ = false;
};

TEST_F(HubTest, ASessionThatComesToWatchIsToldEverythingThen) {
  auto owned = std::make_unique<LateWatcher>();
  LateWatcher& late = *owned;
  const ClientId w = hub.connect(std::move(owned), "page");
  const ClientId n = net();
  send(n, "F 7074000\n");
  wait(60);
  EXPECT_TRUE(late.told.empty());
  send(w, "watch");
  EXPECT_EQ(late.told, std::vector<unsigned>{kChangedEverything});
  send(n, "T 1\n");
  wait(60);
  ASSERT_GE(late.told.size(), 2u);
  EXPECT_TRUE(late.told[1] & kChangedTransmitting);
}

// A face may watch what the hub learns: told everything as it connects, then each change, from
// the answers the hub reads for its clients and the sets that went out; watching sends nothing.
TEST_F(HubTest, WatchersAreToldWhatTheHubLearnsAndCostTheLineNothing) {
  auto owned = std::make_unique<Watcher>();
  Watcher& watcher = *owned;
  const ClientId w = hub.connect(std::move(owned), "panel");
  collect();
  ASSERT_EQ(watcher.told.size(), 1u);
  EXPECT_EQ(watcher.told[0].second, kChangedEverything);
  EXPECT_EQ(text(w), "changed\n");  // what it wrote is the client's
  wait(5000);
  EXPECT_EQ(take(kRadio), Bytes{});  // nothing asked of the radio

  const ClientId n = net();
  send(n, "f\n");
  radio(kFreqAnswer);  // 14.07400 MHz USB
  ASSERT_EQ(watcher.told.size(), 2u);
  EXPECT_EQ(watcher.told.back().first.shown.steps, 1'407'400u);
  EXPECT_EQ(watcher.told.back().first.shown.mode, kModeUsb);
  EXPECT_TRUE(watcher.told.back().second & kChangedFrequency);

  send(n, "F 7074000\n");
  wait(100);
  EXPECT_EQ(watcher.told.back().first.shown.steps, 707'400u);
  send(n, "T 1\n");
  wait(100);
  EXPECT_EQ(watcher.told.back().first.transmitting, true);
  EXPECT_EQ(watcher.told.back().first.keyedBy, "net");
  const std::size_t before = watcher.told.size();
  send(n, "T 1\n");  // nothing new
  wait(100);
  EXPECT_EQ(watcher.told.size(), before);
  send(n, "T 0\n");
  wait(100);
  EXPECT_EQ(watcher.told.back().first.transmitting, false);
  EXPECT_EQ(watcher.told.back().first.keyedBy, "");

  hub.radioLost("unplugged", now);
  collect();
  EXPECT_TRUE(watcher.told.back().first.portGone);
  EXPECT_FALSE(watcher.told.back().first.shown.steps.has_value());  // known no more
  EXPECT_TRUE(watcher.told.back().second & kChangedPort);
}

// A face whose client keeps the transmitter keyed by sending, as a web page holding PTT does:
// "k" keys, "u" unkeys, anything else only says it is still there.
class Keeper final : public Session {
 public:
  std::vector<std::string> receive(std::string_view bytes) override {
    for (const char c : bytes)
      if (c == 'k' || c == 'u') asks_.push_back({.action = Action::SetPtt, .on = c == 'k'});
    return {};
  }
  void inputEnded() override {}
  std::optional<RadioRequest> next() override {
    if (asked_ || asks_.empty()) return std::nullopt;
    asked_ = true;
    RadioRequest request = asks_.front();
    asks_.erase(asks_.begin());
    return request;
  }
  void complete(const RadioOutcome&) override { asked_ = false; }
  std::string takeReply() override { return {}; }
  bool finished() const override { return false; }
  bool quit() const override { return false; }
  std::size_t pendingBytes() const override { return 0; }
  std::size_t requestsWaiting() const override { return asks_.size(); }
  void end(Ending) override {}
  std::optional<Millis> keepsKeyedFor() const override { return 1000; }

 private:
  std::vector<RadioRequest> asks_;
  bool asked_ = false;
};

// A client whose face keeps PTT alive by sending is unkeyed once it has been silent that long,
// PTT off first; a client of another face that keys and stays silent keeps it keyed.
TEST_F(HubTest, AClientThatKeepsPttAliveBySendingIsUnkeyedWhenItFallsSilent) {
  const ClientId page = hub.connect(std::make_unique<Keeper>(), "page");
  send(page, "k");
  EXPECT_EQ(take(kRadio), kPttOn);
  for (int i = 0; i < 12; ++i) {  // three seconds of heartbeats
    wait(250);
    send(page, "h");
  }
  EXPECT_EQ(take(kRadio), Bytes{});
  EXPECT_TRUE(hub.keyed());
  const Millis lastByte = now;
  wait(990);
  EXPECT_EQ(take(kRadio), Bytes{});
  wait(20);
  EXPECT_EQ(take(kRadio), kPttOff);
  EXPECT_LE(now - lastByte, 1010);
  EXPECT_EQ(count("ptt_released"), 1u);
  wait(300);
  EXPECT_FALSE(hub.keyed());
  // Keying again and unkeying itself: nothing more from the hub.
  send(page, "k");
  wait(300);
  send(page, "u");
  wait(2000);
  EXPECT_EQ(take(kRadio), kPttOn + kPttOff);
  EXPECT_EQ(count("ptt_released"), 1u);

  const ClientId rigctl = net("rigctl");
  send(rigctl, "T 1\n");
  wait(5000);
  EXPECT_EQ(take(kRadio), kPttOn);
  EXPECT_TRUE(hub.keyed());
}

// While a face watches the radio, the hub reads what it shows at one pace, however many watch;
// an answer another client read lately stands for its own; none while the port is gone.
class WatchPollTest : public HubTest {
 protected:
  WatchPollTest() : HubTest(HubConfig{.watchPollMs = 500}) {}

  // Lets `ms` pass as a radio that answers every read does; the frames that went out.
  std::vector<Bytes> answering(Millis ms) {
    std::vector<Bytes> frames;
    for (const Millis end = now + ms; now < end;) {
      wait(10);
      // An answer lets the next frame out at once: it is answered too.
      for (Bytes line = take(kRadio); !line.empty(); line = take(kRadio)) {
        for (std::size_t at = 0; at + CatFrame::size <= line.size(); at += CatFrame::size) {
          const Bytes frame(line.begin() + static_cast<std::ptrdiff_t>(at),
                            line.begin() + static_cast<std::ptrdiff_t>(at + CatFrame::size));
          frames.push_back(frame);
          if (frame == kReadFreq) radio(kFreqAnswer);
          if (frame.back() == 0xE7) radio({0x05});
          if (frame == kReadTx) radio(txStatus);
        }
      }
    }
    return frames;
  }
  // The program reads the frequency every 200 ms for five seconds.
  std::vector<Bytes> programReads(ClientId program) {
    std::vector<Bytes> frames;
    for (int i = 0; i < 25; ++i) {
      send(program, "f\n");
      const std::vector<Bytes> more = answering(200);
      frames.insert(frames.end(), more.begin(), more.end());
    }
    return frames;
  }
  static std::size_t reads(const std::vector<Bytes>& frames, std::uint8_t opcode) {
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(), [opcode](const Bytes& f) { return f.back() == opcode; }));
  }
  Bytes txStatus = {0xFF};  // receiving
};

TEST_F(WatchPollTest, TheHubReadsForItsWatchersAtOnePace) {
  EXPECT_EQ(answering(2000), std::vector<Bytes>{});  // nobody watches: nothing
  const ClientId program = net("program");
  const std::size_t alone = reads(programReads(program), 0x03);

  auto owned = std::make_unique<Watcher>();
  Watcher& watcher = *owned;
  hub.connect(std::move(owned), "panel");
  answering(1000);
  const std::vector<Bytes> one = answering(5000);
  EXPECT_GE(reads(one, 0x03), 9u);
  EXPECT_LE(reads(one, 0x03), 11u);
  EXPECT_EQ(reads(one, 0xE7), reads(one, 0x03));
  EXPECT_EQ(one.size(), reads(one, 0x03) * 2);  // nothing else
  EXPECT_EQ(watcher.told.back().first.sMeter, 5);
  EXPECT_EQ(watcher.told.back().first.shown.steps, 1'407'400u);

  for (int i = 0; i < 9; ++i) hub.connect(std::make_unique<Watcher>(), "panel");
  const std::vector<Bytes> ten = answering(5000);
  EXPECT_LE(ten.size(), one.size() + 2);

  // The program's reads of the frequency serve the watchers: the hub reads only the meter.
  const std::vector<Bytes> shared = programReads(program);
  EXPECT_LE(reads(shared, 0x03), alone + 1);
  EXPECT_GE(reads(shared, 0xE7), 9u);
  EXPECT_LE(reads(shared, 0xE7), 11u);

  hub.radioLost("unplugged", now);
  EXPECT_EQ(answering(3000), std::vector<Bytes>{});
  hub.radioBack(now);
  EXPECT_FALSE(answering(1000).empty());
}

// A radio that does not answer is asked once every four paces, the frequency only.
TEST_F(WatchPollTest, ASilentRadioIsAskedMoreSlowly) {
  hub.connect(std::make_unique<Watcher>(), "panel");
  std::vector<Bytes> frames;
  for (int i = 0; i < 1000; ++i) {  // ten seconds of a radio that says nothing
    wait(10);
    const Bytes line = take(kRadio);
    for (std::size_t at = 0; at + CatFrame::size <= line.size(); at += CatFrame::size)
      frames.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(at),
                          line.begin() + static_cast<std::ptrdiff_t>(at + CatFrame::size));
  }
  EXPECT_EQ(frames.front(), kReadFreq);
  EXPECT_GE(frames.size(), 5u);
  EXPECT_LE(frames.size(), 7u);  // answering, it would have been 40
  EXPECT_EQ(static_cast<std::size_t>(std::count(frames.begin(), frames.end(), kReadFreq)),
            frames.size() - 1);  // the first round's meter read, then the frequency only
}

TEST_F(WatchPollTest, TheHubsReadsFollowTheTransmitterAndGiveWayToPttOff) {
  hub.connect(std::make_unique<Watcher>(), "panel");
  const ClientId program = net("program");
  send(program, "T 1\n");
  txStatus = {0x07};  // transmitting
  const std::vector<Bytes> keyed = answering(2000);
  EXPECT_GE(reads(keyed, 0xF7), 3u);
  EXPECT_EQ(reads(keyed, 0xE7), 0u);
  // One of the hub's reads on the line as the program unkeys: the PTT off goes right after it.
  Bytes onLine;
  for (int i = 0; i < 100 && onLine.empty(); ++i) {
    wait(10);
    onLine = take(kRadio);
  }
  ASSERT_TRUE(onLine == kReadFreq || onLine == kReadTx);
  send(program, "T 0\n");
  EXPECT_EQ(take(kRadio), Bytes{});
  radio(onLine == kReadFreq ? kFreqAnswer : txStatus);
  EXPECT_EQ(take(kRadio), kPttOff);
}

// A face whose request waits for something outside the radio (a check run elsewhere): it asks
// nothing and answers nothing until it is told the verdict, then answers and asks the radio.
class Waiter final : public Session {
 public:
  std::vector<std::string> receive(std::string_view bytes) override {
    asked_ = !bytes.empty();
    return {};
  }
  void inputEnded() override {}
  std::optional<RadioRequest> next() override {
    if (!asked_ || !verdict || answered_) return std::nullopt;
    answered_ = true;
    reply_ += "verdict " + std::string(*verdict ? "yes" : "no") + "\n";
    if (!*verdict) return std::nullopt;
    return RadioRequest{};  // the frequency and mode
  }
  void complete(const RadioOutcome& outcome) override {
    reply_ += outcome.failure ? "failed\n" : std::to_string(outcome.result.hz) + "\n";
  }
  std::string takeReply() override { return std::exchange(reply_, {}); }
  bool finished() const override { return false; }
  bool quit() const override { return false; }
  std::size_t pendingBytes() const override { return 0; }
  std::size_t requestsWaiting() const override { return 0; }
  void end(Ending) override {}
  std::optional<bool> verdict;  // set from outside, as the program's callback does

 private:
  bool asked_ = false;
  bool answered_ = false;
  std::string reply_;
};

// Hub::wake runs a session again once what it waited for outside the radio finished: its reply
// goes out then, and its request takes its turn on the line; a gone client is left alone.
TEST_F(HubTest, AWokenSessionAnswersAndAsksTheRadio) {
  auto owned = std::make_unique<Waiter>();
  Waiter& waiter = *owned;
  const ClientId w = hub.connect(std::move(owned), "browser");
  send(w, "login\n");
  wait(1000);
  EXPECT_EQ(text(w), "");
  EXPECT_EQ(take(kRadio), Bytes{});

  waiter.verdict = true;
  EXPECT_EQ(text(w), "");  // nothing happens until the hub is told
  hub.wake(w, now);
  collect();
  EXPECT_EQ(text(w), "verdict yes\n");
  EXPECT_EQ(take(kRadio), kReadFreq);
  radio(kFreqAnswer);
  EXPECT_EQ(text(w), "14074000\n");

  // Gone before its verdict came: waking it does nothing and asks the radio nothing.
  const ClientId g = hub.connect(std::make_unique<Waiter>(), "gone");
  send(g, "login\n");
  hub.disconnect(g, now);  // its session with it
  collect();
  hub.wake(g, now);
  hub.wake(9999, now);  // never was
  collect();
  EXPECT_EQ(text(g), "");
  EXPECT_EQ(take(kRadio), Bytes{});
}
}  // namespace
}  // namespace catdeck::hub
