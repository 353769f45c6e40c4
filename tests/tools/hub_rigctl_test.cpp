// The rig daemon's requests mapped onto CAT frames, and the replies, without I/O.

#include "tools/hub/options.hpp"
#include "tools/hub/rigctl.hpp"

#include <gtest/gtest.h>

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

struct Case {
  const char* line;
  std::vector<Exchange> exchanges;  // in order, all of them
  const char* reply;
  RadioModel model = RadioModel::Ft857;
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

std::string run(const Case& c) {
  Operation op(parse_request(c.line), HubFacts{c.model, false});
  std::size_t i = 0;
  while (!op.done()) {
    if (i >= c.exchanges.size()) {
      ADD_FAILURE() << "unexpected frame " << int(op.next()->opcode());
      return {};
    }
    EXPECT_EQ(*op.next(), c.exchanges[i].frame) << "exchange " << i;
    op.answer(c.exchanges[i++].answer);
  }
  EXPECT_EQ(i, c.exchanges.size()) << "frames left unsent";
  return op.reply();
}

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
      {"+m",
       {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x0A}}},
       "get_mode:\nMode: PKTUSB\nPassband: 0\nRPRT 0\n"},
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
      // V reads the VFO and toggles only when it differs.
      {"V VFOB", {{kVfo857, {0x80, 0x00}}, {kToggle, {}}}, "RPRT 0\n"},
      {"V VFOB", {{kVfo857, {0x81, 0x00}}}, "RPRT 0\n"},
      {"V VFOA", {{kVfo817, {0x00, 0x01}}, {kToggle, {}}}, "RPRT 0\n", RadioModel::Ft817},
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
      {"\\get_powerstat", {}, "1\n"},
      {"+\\get_powerstat", {}, "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
      {"\\get_lock_mode", {}, "0\n"},
      {"\\chk_vfo", {}, "0\n"},
      {"+\\chk_vfo", {}, "ChkVFO: 0\n"},
      {"q", {}, "RPRT 0\n"},
      // Errors, all at once: unknown and unsupported commands, bad arguments.
      {"xyz", {}, "RPRT -4\n"},
      {"I 14074000", {}, "RPRT -4\n"},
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
  Operation read(parse_request("+f"), {});
  read.fail(kTimedOut);
  EXPECT_EQ(read.reply(), "get_freq:\nRPRT -5\n");
  Operation set(parse_request("V VFOB"), {});
  set.answer({0x80, 0x00});
  ASSERT_FALSE(set.done());  // wants the toggle
  set.fail(kIoError);
  EXPECT_EQ(set.reply(), "RPRT -6\n");
  Operation silent(parse_request("\\get_powerstat"), {RadioModel::Ft857, true});
  EXPECT_EQ(silent.reply(), "0\n");
}

// The layout the NET client reads: three lines, two range lists, steps, filters, four numbers,
// two lists and six masks; each range has seven fields.
TEST(RigctlDumpState, Protocol0LayoutForBothModels) {
  for (const RadioModel model : {RadioModel::Ft857, RadioModel::Ft817}) {
    std::istringstream in(dump_state(model));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "0");
    std::getline(in, line);
    EXPECT_EQ(line, model == RadioModel::Ft817 ? "1020" : "1022");
    std::getline(in, line);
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
        ++ranges;
      }
      EXPECT_GT(ranges, 3);
    }
    for (int list = 0; list < 2; ++list) {
      while (std::getline(in, line) && line != "0 0") EXPECT_EQ(line.rfind("0x", 0), 0u) << line;
    }
    for (const char* expected : {"9990", "0", "0", "0", "", ""}) {
      std::getline(in, line);
      EXPECT_EQ(line, expected);
    }
    std::vector<std::string> masks;
    while (std::getline(in, line)) masks.push_back(line);
    // Only the level it can read: STRENGTH.
    EXPECT_EQ(masks, (std::vector<std::string>{"0x0", "0x0", "0x40000000", "0x0", "0x0", "0x0"}));
  }
}

TEST(HubOptions, ListenAddressModelAndLink) {
  const std::pair<const char*, std::optional<ListenAddress>> listen[] = {
      {"4532", ListenAddress{"127.0.0.1", 4532}},
      {"0", ListenAddress{"127.0.0.1", 0}},
      {"0.0.0.0:4533", ListenAddress{"0.0.0.0", 4533}},
      {"[::1]:4532", ListenAddress{"::1", 4532}},
      {"::1:4532", std::nullopt},
      {":4532", std::nullopt},
      {"4532x", std::nullopt},
      {"70000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : listen) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_listen(text), expected);
  }
  EXPECT_EQ(default_link("/run/user/1000"), "/run/user/1000/catdeck-cat0");
  EXPECT_EQ(default_link(nullptr), "/tmp/catdeck-cat0");
  EXPECT_EQ(default_link(""), "/tmp/catdeck-cat0");
}

}  // namespace
}  // namespace catdeck::hub
