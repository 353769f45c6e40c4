// The rig daemon's requests mapped onto CAT frames, and the replies, without I/O.

#include "tools/hub/rigctl/rigctl.hpp"

#include "tools/hub/core/radio_operation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Exchange {
  CatFrame frame;
  Bytes answer;  // what the radio answers to it
};

// What the hub knows of the radio and what the client chose.
struct Facts {
  RadioFacts radio;  // its model is the case's
  ClientChoices client;
};

struct Case {
  const char* line;
  std::vector<Exchange> exchanges;  // in order, all of them
  const char* reply;
  RadioModel model = RadioModel::Ft857;
  Facts facts = {};
};

CatFrame frame(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
               std::uint8_t op) {
  return CatFrame{{p1, p2, p3, p4, op}};
}

const CatFrame kReadFreq = frame(0, 0, 0, 0, 0x03);
const CatFrame kReadTx = frame(0, 0, 0, 0, 0xF7);
const CatFrame kVfo857 = frame(0, 0x68, 0, 0, 0xBB);
const CatFrame kVfo817 = frame(0, 0x54, 0, 0, 0xBB);
const CatFrame kSplit857 = frame(0, 0x8C, 0, 0, 0xBB);
const CatFrame kToggle = frame(0, 0, 0, 0, 0x81);

// The line as a client's whole input, its requests carried out as the hub does; the reply.
std::string run(const Case& c) {
  Facts facts = c.facts;
  facts.radio.model = c.model;
  RigctlSession session("client", c.model, 4096);
  session.receive(c.line);
  session.inputEnded();
  std::size_t i = 0;
  while (const auto request = session.next()) {
    RadioOperation op(*request, facts.radio, facts.client);
    while (!op.done()) {
      if (i >= c.exchanges.size()) {
        ADD_FAILURE() << "unexpected frame " << int(op.next()->opcode());
        return {};
      }
      EXPECT_EQ(*op.next(), c.exchanges[i].frame) << "exchange " << i;
      op.answer(c.exchanges[i++].answer);
    }
    session.complete(op.outcome());
  }
  EXPECT_EQ(i, c.exchanges.size()) << "frames left unsent";
  EXPECT_TRUE(session.finished());
  return session.takeReply();
}

// One request read by a session, its operation left to the test to carry out, and the reply once
// that is done.
struct Carried {
  RigctlSession session{"client", RadioModel::Ft857, 4096};
  std::optional<RadioOperation> op;

  Carried(const char* line, const Facts& facts) {
    session.receive(std::string(line) + "\n");
    op.emplace(session.next().value(), facts.radio, facts.client);
  }
  std::string reply() {
    session.complete(op->outcome());
    EXPECT_FALSE(session.next());
    return session.takeReply();
  }
};

TEST(RigctlRequests, MapOntoFramesAndReplyAsTheDaemon) {
  const Case cases[] = {
      {"f", {{kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}}}, "14074000\n"},
      {"\\get_freq\r\n", {{kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}}}, "14074000\n"},
      {"+f",
       {{kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}}},
       "get_freq:\nFrequency: 14074000\nRPRT 0\n"},
      {";f",
       {{kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}}},
       "get_freq:;Frequency: 14074000;RPRT 0\n"},
      {"m", {{kReadFreq, {0x14, 0x57, 0x25, 0x00, 0x88}}}, "FM\n0\n"},  // narrow FM
      // DIG: what it means is read (USER-U).
      {"+m",
       {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x0A}}, {frame(0, 0x78, 0, 0, 0xBB), {0xA0, 0x00}}},
       "get_mode:\nMode: PKTUSB\nPassband: 0\nRPRT 0\n"},
      // The FT-817 keeps it at 0x65, read with 0x64: RTTY there is Hamlib's RTTYR.
      {"m",
       {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x0A}}, {frame(0, 0x64, 0, 0, 0xBB), {0x00, 0x00}}},
       "RTTYR\n0\n",
       RadioModel::Ft817},
      {"m", {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x03}}}, "CWR\n0\n"},
      {"F 7074000", {{frame(0x00, 0x70, 0x74, 0x00, 0x01), {}}}, "RPRT 0\n"},
      {"+F 14074005.000000",
       {{frame(0x01, 0x40, 0x74, 0x01, 0x01), {}}},
       "set_freq: 14074005.000000\nRPRT 0\n"},
      {"M PKTUSB -1", {{frame(0x0A, 0, 0, 0, 0x07), {}}}, "RPRT 0\n"},
      {"\\set_mode LSB", {{frame(0x00, 0, 0, 0, 0x07), {}}}, "RPRT 0\n"},
      {"T 1", {{frame(0, 0, 0, 0, 0x08), {}}}, "RPRT 0\n"},
      {"T 3", {{frame(0, 0, 0, 0, 0x08), {}}}, "RPRT 0\n"},
      {"+T 0", {{frame(0, 0, 0, 0, 0x88), {0x00}}}, "set_ptt: 0\nRPRT 0\n"},  // with an ack
      {"t", {{kReadTx, {0xFF}}}, "0\n"},
      {"t", {{kReadTx, {0x08}}}, "1\n"},
      {"l STRENGTH", {{frame(0, 0, 0, 0, 0xE7), {0x80}}}, "-54\n"},
      {"+l STRENGTH", {{frame(0, 0, 0, 0, 0xE7), {0x0B}}}, "get_level: STRENGTH\n20\nRPRT 0\n"},
      {"v", {{kVfo857, {0x81, 0x00}}}, "VFOB\n"},
      {"+v", {{kVfo817, {0x00, 0x00}}}, "get_vfo:\nVFO: VFOA\nRPRT 0\n", RadioModel::Ft817},
      // V only chooses; it reads which VFO is current when the hub does not know.
      {"V VFOB", {{kVfo857, {0x80, 0x00}}}, "RPRT 0\n"},
      {"V VFOA", {{kVfo817, {0x00, 0x01}}}, "RPRT 0\n", RadioModel::Ft817},
      {"V currVFO", {}, "RPRT 0\n"},
      // Split: from the EEPROM while receiving, from the TX status while transmitting.
      {"s", {{kReadTx, {0xFF}}, {kSplit857, {0x00, 0x80}}, {kVfo857, {0x80, 0}}}, "1\nVFOB\n"},
      {"s",
       {{kReadTx, {0xFF}}, {frame(0, 0x7A, 0, 0, 0xBB), {0x00, 0xFF}}, {kVfo817, {0, 1}}},
       "0\nVFOB\n",
       RadioModel::Ft817},
      {"+s",
       {{kReadTx, {0x28}}, {kVfo857, {0x81, 0}}},
       "get_split_vfo:\nSplit: 1\nTX VFO: VFOA\nRPRT 0\n"},
      {"S 1 VFOB", {{frame(0, 0, 0, 0, 0x02), {}}}, "RPRT 0\n"},
      {"S 0 VFOA", {{frame(0, 0, 0, 0, 0x82), {}}}, "RPRT 0\n"},
      {"S 1 1", {{frame(0, 0, 0, 0, 0x02), {}}}, "RPRT 0\n"},  // the VFO as a number
      {"+S VFOA 1 Sub", {{frame(0, 0, 0, 0, 0x02), {}}}, "set_split_vfo: VFOA 1 Sub\nRPRT 0\n"},
      {"F  145800000", {{frame(0x14, 0x58, 0x00, 0x00, 0x01), {}}}, "RPRT 0\n"},
      {"M USB 0", {{frame(0x01, 0, 0, 0, 0x07), {}}}, "RPRT 0\n"},
      {"M USB 2400", {{frame(0x01, 0, 0, 0, 0x07), {}}}, "RPRT 0\n"},
      // The squelch open is a carrier; the long form and the daemon's one-byte form.
      {"\\get_dcd", {{frame(0, 0, 0, 0, 0xE7), {0x05}}}, "1\n"},
      {"+\x8b", {{frame(0, 0, 0, 0, 0xE7), {0x85}}}, "get_dcd:\nDCD: 0\nRPRT 0\n"},
      {"\\set_vfo_opt 1", {}, "RPRT 0\n"},
      {"\\set_vfo_opt 2", {}, "RPRT -1\n"},
      {"\\get_powerstat", {}, "1\n"},
      {"+\\get_powerstat", {}, "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
      {"\\get_lock_mode", {}, "0\n"},
      {"\\chk_vfo", {}, "0\n"},
      {"+\\chk_vfo", {}, "ChkVFO: 0\n"},
      {"q", {}, "RPRT 0\n"},
      // Errors, all at once: unknown and unsupported commands, bad arguments.
      {"yz", {}, "RPRT -4\n"},
      {"\\get_ant", {}, "RPRT -4\n"},
      {"\\", {}, "RPRT -4\n"},  // a backslash and no name: no command has an empty name
      {"+\\", {}, "RPRT -4\n"},
      {"\\send_morse CQ", {}, "RPRT -4\n"},
      {"\x01\x02\xff", {}, "RPRT -4\n"},
      {"F", {}, "RPRT -1\n"},
      {"F abc", {}, "RPRT -1\n"},
      {"F 1000000000", {}, "RPRT -1\n"},
      {"F -5", {}, "RPRT -1\n"},
      {"M FOO 0", {}, "RPRT -1\n"},
      {"T 7", {}, "RPRT -1\n"},
      {"V VFOC", {}, "RPRT -1\n"},
      {"S 1 VFOX", {}, "RPRT -1\n"},
      {"+l SWR", {}, "get_level: SWR\nRPRT -1\n"},
      // An answer that is not a frequency.
      {"f", {{kReadFreq, {0xAA, 0, 0, 0, 1}}}, "RPRT -8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c), c.reply);
  }
}

TEST(RigctlRequests, SilenceAndALostPortEndTheRequestWithTheirCodes) {
  Carried read("+f", {});
  read.op->fail(Failure::TimedOut);
  EXPECT_EQ(read.reply(), "get_freq:\nRPRT -5\n");
  Carried set("I 14075000", {});
  set.op->answer({0x80, 0x00});
  ASSERT_TRUE(set.op->holdsLine());  // wants the toggle
  set.op->fail(Failure::PortGone);
  EXPECT_FALSE(set.op->holdsLine());
  EXPECT_EQ(set.reply(), "RPRT -6\n");
  Facts silentRadio;
  silentRadio.radio.silent = true;
  // The power status of a radio taken for silent is asked of it: no answer means off.
  Carried off("\\get_powerstat", silentRadio);
  EXPECT_EQ(off.op->next(), command_frame(kOpReadTxStatus));
  off.op->fail(Failure::TimedOut);
  EXPECT_EQ(off.reply(), "0\n");
  Carried on("\\get_powerstat", silentRadio);
  on.op->answer({0xFF});
  EXPECT_EQ(on.reply(), "1\n");
  Carried gone("\\get_powerstat", silentRadio);
  gone.op->fail(Failure::PortGone);
  EXPECT_EQ(gone.reply(), "RPRT -6\n");
}

Facts onA(std::array<std::optional<FrequencyAnswer>, 2> known) {
  Facts facts;
  facts.radio.vfos.current = Vfo::A;
  facts.radio.vfos.known = known;
  return facts;
}

// Requests on the VFO a client chose, or on the other one (the split family), with the radio on
// VFO A: from what the hub knows, else by toggling there and back as one held sequence.
TEST(RigctlRequests, OnTheOtherVfoToggleOnlyToSetOrToLearn) {
  const Bytes onB = {0x14, 0x58, 0x00, 0x00, 0x08};  // 145.8 MHz FM
  const Facts known = onA({std::nullopt, FrequencyAnswer{0x14, 0x58, 0, 0, 0x08}});
  const Facts unknown = onA({});
  Facts chose = known;
  chose.client.vfo = Vfo::B;
  const CatFrame setB = frame(0x14, 0x58, 0x00, 0x00, 0x01);
  const Case cases[] = {
      {"V VFOB", {}, "RPRT 0\n", RadioModel::Ft857, known},
      {"v", {}, "VFOB\n", RadioModel::Ft857, chose},
      {"f", {}, "145800000\n", RadioModel::Ft857, chose},
      {"m", {}, "FM\n0\n", RadioModel::Ft857, chose},
      {"i", {}, "145800000\n", RadioModel::Ft857, known},
      {"+x",
       {},
       "get_split_mode:\nTX Mode: FM\nTX Passband: 0\nRPRT 0\n",
       RadioModel::Ft857,
       known},
      {"k", {}, "145800000\nFM\n0\n", RadioModel::Ft857, known},
      {"f VFOB", {}, "145800000\n", RadioModel::Ft857, known},
      // The split family's VFO is the one the radio is not on, whichever the client chose.
      {"i", {}, "145800000\n", RadioModel::Ft857, chose},
      {"i",
       {{kToggle, {}}, {kReadFreq, onB}, {kToggle, {}}},
       "145800000\n",
       RadioModel::Ft857,
       unknown},
      {"I  145800000",
       {{kToggle, {}}, {setB, {}}, {kReadFreq, onB}, {kToggle, {}}},
       "RPRT 0\n",
       RadioModel::Ft857,
       known},
      {"X USB -1",
       {{kToggle, {}}, {frame(0x01, 0, 0, 0, 0x07), {}}, {kReadFreq, onB}, {kToggle, {}}},
       "RPRT 0\n",
       RadioModel::Ft857,
       known},
      {"\\set_split_freq_mode 145800000 FM 0",
       {{kToggle, {}},
        {setB, {}},
        {frame(0x08, 0, 0, 0, 0x07), {}},
        {kReadFreq, onB},
        {kToggle, {}}},
       "RPRT 0\n",
       RadioModel::Ft857,
       known},
      {"F 145800000",
       {{kToggle, {}}, {setB, {}}, {kReadFreq, onB}, {kToggle, {}}},
       "RPRT 0\n",
       RadioModel::Ft857,
       chose},
      {"F VFOA 7074000",
       {{frame(0x00, 0x70, 0x74, 0x00, 0x01), {}}},
       "RPRT 0\n",
       RadioModel::Ft857,
       chose},
      // Transmitting on the chosen VFO: the radio goes there first.
      {"T 1", {{kToggle, {}}, {frame(0, 0, 0, 0, 0x08), {}}}, "RPRT 0\n", RadioModel::Ft857, chose},
      {"T 0", {{frame(0, 0, 0, 0, 0x88), {}}}, "RPRT 0\n", RadioModel::Ft857, chose},
      {"+\\get_vfo_info VFOB",
       {{kSplit857, {0x00, 0x80}}},
       "get_vfo_info: VFOB\nFreq: 145800000\nMode: FM\nWidth: 0\nSplit: 1\nSatMode: 0\nRPRT 0\n",
       RadioModel::Ft857,
       known},
      {"\\get_vfo_info currVFO VFOA",
       {{kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}}, {kSplit857, {0x00, 0x00}}},
       "14074000\nUSB\n0\n0\n0\n",
       RadioModel::Ft857,
       known},
      // Knowing nothing: which VFO is current first, then one toggle there and back to learn.
      {"i",
       {{kVfo857, {0x80, 0}}, {kToggle, {}}, {kReadFreq, onB}, {kToggle, {}}},
       "145800000\n",
       RadioModel::Ft857,
       Facts{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c), c.reply);
  }
  // Held from the first toggle until the toggle back is done.
  Carried set("I 14075000", known);
  RadioOperation& op = *set.op;
  std::vector<bool> held;
  while (!op.done()) {
    held.push_back(op.holdsLine());
    op.answer(op.next()->opcode() == 0x03 ? onB : Bytes{});
  }
  EXPECT_EQ(held, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(op.holdsLine());

  Carried choose("V VFOB", known);
  EXPECT_EQ(choose.op->choices().vfo, std::optional<Vfo>(Vfo::B));
  // `\set_vfo_opt` is the session's own: its `\chk_vfo` answers by it.
  RigctlSession session("client", RadioModel::Ft857, 4096);
  session.receive("\\set_vfo_opt 1\n\\chk_vfo\n");
  EXPECT_FALSE(session.next());
  EXPECT_EQ(session.takeReply(), "RPRT 0\n1\n");
}

// Several requests on a line, as the daemon reads them.
TEST(RigctlRequests, SeveralOnOneLine) {
  struct Split {
    const char* line;
    std::vector<std::string> requests;  // each as name, extended mark, VFO, arguments
  };
  const Split lines[] = {
      {"fmv", {"get_freq", "get_mode", "get_vfo"}},
      {"+f +m +v\r\n", {"get_freq +", "get_mode +", "get_vfo +"}},
      {";f|m,v", {"get_freq ;", "get_mode |", "get_vfo ,"}},
      {"F  14074000.000000 f", {"set_freq 14074000.000000", "get_freq"}},
      {"M USB -1 m", {"set_mode USB -1", "get_mode"}},
      {"F VFOA 14074000 T VFOA 1 l VFOA STRENGTH",
       {"set_freq VFOA 14074000", "set_ptt VFOA 1", "get_level VFOA STRENGTH"}},
      {"+\\chk_vfo", {"chk_vfo +"}},
      {"\\dump_caps\\dump_state", {"?"}},  // a long name ends at a space
      {"S 1 VFOB s", {"set_split_vfo 1 VFOB", "get_split_vfo"}},
      {"f y f", {"get_freq", "?"}},  // the rest of a line after an unknown command is dropped
      {"\x8b\x88", {"get_dcd", "get_powerstat"}},
  };
  for (const Split& l : lines) {
    SCOPED_TRACE(l.line);
    std::vector<std::string> requests;
    std::string_view rest = l.line;
    while (!blank(rest)) {
      const RigctlRequest r = take_rigctl_request(rest);
      std::string text = r.command ? std::string(r.name) : "?";
      if (r.extended) text += std::string(" ") + r.separator;
      if (r.extended && r.separator == '\n') text.back() = '+';
      if (!r.vfoWord.empty()) text += " " + r.vfoWord;
      for (const std::string& arg : r.args) text += " " + arg;
      requests.push_back(text);
    }
    EXPECT_EQ(requests, l.requests);
  }
}

// A web page can make the operator's browser send HTTP to this port, its body lines as the
// daemon would read them. A connection that shows HTTP before any command is closed with
// nothing of it carried out, whether it all comes in one read or a byte at a time; what the
// field's clients send first is served.
TEST(RigctlSessionHttp, ClosedWhenItShowsHttpBeforeAnyCommand) {
  const std::string longTarget = "POST /" + std::string(5000, 'x') + " HTTP/1.1\r\n";
  const struct {
    std::string input;
    bool refused;
  } cases[] = {
      // A page's no-cors fetch, its body the commands a page would want carried out.
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nContent-Length: 14\r\n"
       "Content-Type: text/plain;charset=UTF-8\r\nOrigin: https://that.site\r\n"
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n\r\nF 7125000\nT 1\n",
       true},
      {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nUpgrade: websocket\r\n\r\n", true},
      {"OPTIONS * HTTP/1.1\r\n", true},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", true},
      {"get /x HTTP/1.0\nT 1\n", true},
      {"Host: 127.0.0.1:4532\r\nT 1\n", true},
      {"\n\r\nOrigin: https://that.site\nT 1\n", true},
      {"\\bogus\nSec-Fetch-Site:cross-site\nT 1\n", true},
      {"T1: 1\n", true},
      // A request line too long for a line is dropped; its headers still tell.
      {longTarget + "Host: 127.0.0.1:4532\r\n\r\nT 1\n", true},
      // The field's clients, as they begin.
      {"\\chk_vfo\n\\dump_state\n", false},
      {"+\\chk_vfo\n+\\dump_caps\n", false},
      {"\\get_powerstat\n", false},
      {"\\set_vfo_opt 1\n\\chk_vfo\n", false},
      {"\\set_freq 14074000\n", false},
      {"F 14074000\n", false},
      {"F 14074000.000000\n", false},
      {"F  145800000\n", false},
      {"I  435300000\n", false},
      {"M USB -1\n", false},
      {"F VFOA 14074000.000000\n", false},
      {"fmv\n", false},
      {"+f +m +v\n", false},
      {";\\get_mode\n", false},
      {"S 1 VFOB\n", false},
      {"l STRENGTH\n", false},
      {"T 1\nq\n", false},
      // After a command, a client is talking: its lines are commands, known or not.
      {"f\nHost: x\n", false},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {c.input.size(), std::size_t{1}}) {
      SCOPED_TRACE(c.input.substr(0, 60) + (chunk == 1 ? " (a byte at a time)" : ""));
      RigctlSession session("client", RadioModel::Ft857);
      std::vector<std::string> refusals;
      std::size_t carried = 0;
      std::string replies;
      for (std::size_t at = 0; at < c.input.size(); at += chunk) {
        for (std::string& line : session.receive(std::string_view(c.input).substr(at, chunk)))
          refusals.push_back(std::move(line));
        // As the hub does after each read: what can be carried out is.
        while (session.next()) {
          ++carried;
          session.complete({});
        }
        replies += session.takeReply();
      }
      if (c.refused) {
        EXPECT_EQ(carried, 0u);
        EXPECT_TRUE(session.finished());
        ASSERT_FALSE(refusals.empty());  // the long line's dropping may come first
        EXPECT_NE(refusals.back().find("HTTP"), std::string::npos) << refusals.back();
      } else {
        EXPECT_GT(carried + replies.size(), 0u);
        EXPECT_EQ(refusals, std::vector<std::string>{});
      }
    }
  }
}

// The NET client's layout: protocol 1, Hamlib's number for the model, three lines, two range
// lists, steps, filters, four numbers, two lists and six masks, then `key=value` lines and
// `done`; each range has seven fields, and the VFOs are A and B only. The ranges are those
// can_tune (receive) and can_transmit in either ITU region answer for, each list at most the 29
// ranges a Hamlib client reads; every band of both regions is in a range of the modes but AM and
// in one of AM.
TEST(RigctlDumpState, Protocol1LayoutForEveryModel) {
  const std::pair<RadioModel, const char*> models[] = {
      {RadioModel::Ft857, "1022"},
      {RadioModel::Ft897, "1023"},
      {RadioModel::Ft817, "1020"},
      {RadioModel::Ft818, "1041"},
  };
  const auto transmits = [](RadioModel model, std::uint64_t hz) {
    return can_transmit(model, hz, ItuRegion::One) || can_transmit(model, hz, ItuRegion::Two);
  };
  for (const auto& [model, number] : models) {
    SCOPED_TRACE(number);
    std::istringstream in(dump_state(model));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1");
    std::getline(in, line);
    EXPECT_EQ(line, number);
    std::getline(in, line);
    struct Range {
      std::uint64_t first, last;
      bool am;
    };
    std::vector<Range> transmitRanges;
    for (int list = 0; list < 2; ++list) {
      int ranges = 0;
      while (std::getline(in, line) && line != "0 0 0 0 0 0 0") {
        std::istringstream fields(line);
        double start = 0, end = 0;
        std::string modes, vfo, ant;
        int low = 0, high = 0;
        ASSERT_TRUE(fields >> start >> end >> modes >> low >> high >> vfo >> ant) << line;
        EXPECT_LT(start, end);
        EXPECT_EQ(vfo, "0x3");
        const auto first = static_cast<std::uint64_t>(start),
                   last = static_cast<std::uint64_t>(end);
        const auto covers = [&](std::uint64_t hz) {
          return list == 0 ? can_tune(model, hz) : transmits(model, hz);
        };
        EXPECT_TRUE(covers(first) && covers(last)) << line;
        EXPECT_FALSE(covers(first - 1) || covers(last + 1)) << line;
        if (list == 1) transmitRanges.push_back({first, last, modes == "0x1"});
        ++ranges;
      }
      EXPECT_GT(ranges, 3);
      EXPECT_LE(ranges, 29);
    }
    for (const TransmitBand& band : model_info(model).transmit) {
      for (const ItuRegion region : {ItuRegion::One, ItuRegion::Two}) {
        const FrequencyRange& edges = band.in(region);
        SCOPED_TRACE(std::to_string(edges.lowHz) + " in region " +
                     (region == ItuRegion::One ? "1" : "2"));
        for (const bool am : {false, true}) {
          EXPECT_TRUE(std::any_of(transmitRanges.begin(), transmitRanges.end(),
                                  [&](const Range& r) {
                                    return r.am == am && r.first <= edges.lowHz &&
                                           edges.highHz <= r.last;
                                  }))
              << (am ? "AM" : "the other modes");
        }
      }
    }
    for (int list = 0; list < 2; ++list) {
      while (std::getline(in, line) && line != "0 0") EXPECT_EQ(line.rfind("0x", 0), 0u) << line;
    }
    for (const char* expected : {"9990", "0", "0", "0", "", ""}) {
      std::getline(in, line);
      EXPECT_EQ(line, expected);
    }
    std::vector<std::string> masks(6);
    for (std::string& mask : masks) std::getline(in, mask);
    // The functions it sets: TONE, TSQL, RIT, CSQL; the level it can read: STRENGTH.
    EXPECT_EQ(masks,
              (std::vector<std::string>{"0x0", "0x201000030", "0x40000000", "0x0", "0x0", "0x0"}));
    std::map<std::string, std::string> keys;
    while (std::getline(in, line) && line != "done") {
      const std::size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(line, "done");
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_EQ(keys["targetable_vfo"], "0x0");
    EXPECT_EQ(keys["has_set_vfo"], "1");
    EXPECT_EQ(keys["ptt_type"], "0x1");
    // The tones and codes, as the client reads them into its own lists.
    EXPECT_EQ(keys["ctcss_list"].substr(0, 15), "67.0 69.3 71.9 ");
    EXPECT_EQ(keys["ctcss_list"].substr(keys["ctcss_list"].size() - 11), "250.3 254.1");
    EXPECT_EQ(keys["dcs_list"].substr(0, 9), "23 25 26 ");
    EXPECT_EQ(keys["dcs_list"].substr(keys["dcs_list"].size() - 7), "743 754");
  }
}

TEST(RigctlDumpCaps, TheLinesLoggersRead) {
  RigctlSession session("client", RadioModel::Ft857, 4096);
  session.receive("+\\dump_caps\n");
  EXPECT_FALSE(session.next());
  const std::string caps = session.takeReply();
  EXPECT_EQ(caps.rfind("dump_caps:\nCaps dump for model: 1022\n", 0), 0u) << caps;
  for (const char* line :
       {"\nCan get VFO:\tY\n", "\nCan set VFO:\tY\n", "\nCan set Power Stat:\tY\n",
        "\nCan get Power Stat:\tY\n", "\nCan send Morse:\tN\n", "\nCan send Voice:\tN\n",
        "\nCan set Split Freq:\tY\n"})
    EXPECT_NE(caps.find(line), std::string::npos) << line;
  EXPECT_EQ(caps.substr(caps.size() - 7), "RPRT 0\n");
  EXPECT_EQ(
      dump_caps(RadioModel::Ft818).rfind("Caps dump for model: 1041\nModel name:\tFT-818\n", 0),
      0u);
}

}  // namespace
}  // namespace catdeck::hub
