// Typed requests carried out on the radio, as any network face asks them: the frames they need
// from what the hub knows and what the client chose, and their results or failures.

#include "tools/hub/core/radio_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Whether the line is held for the request while this frame waits and goes: nobody's frame
// comes between it and the request's next.
constexpr bool kHeld = true;

struct Exchange {
  CatFrame frame;
  Bytes answer;
  bool held = false;
  std::optional<Failure> failure = {};  // instead of the answer
};

// The VFO a client chose, before its request and after.
struct Chose {
  std::optional<Vfo> before;
  std::optional<Vfo> after;
};

struct Case {
  const char* what;
  RadioRequest request;
  RadioFacts radio;
  std::vector<Exchange> exchanges;  // in order, all of them
  RadioOutcome outcome;
  Chose chose = {};
  bool awayAndBack = false;  // its toggles go to the other VFO and back
};

const CatFrame kReadFreq = command_frame(kOpReadFrequency);
const CatFrame kReadTx = command_frame(kOpReadTxStatus);
const CatFrame kReadRx = command_frame(kOpReadRxStatus);
const CatFrame kToggle = command_frame(kOpToggleVfo);
const CatFrame kReadVfo =
    eeprom_read_frame(eeprom_read_address(eeprom_vfo(RadioModel::Ft857).address));
const CatFrame kReadSplit =
    eeprom_read_frame(eeprom_read_address(eeprom_split(RadioModel::Ft857).address));
const FrequencyAnswer kNarrowFmOnB = {0x14, 0x58, 0x00, 0x00, 0x88};  // 145.8 MHz FM-N
const Bytes kOnA = {0x80, 0x00}, kOnB = {0x81, 0x00};                 // the VFO byte
const Bytes kSplitOn = {0x00, 0x80};
const Bytes kReceiving = {encode_tx_status({})};
const Bytes kSplitKeyed = {encode_tx_status({.transmitting = true, .split = true, .power = 7})};

RadioFacts onA(std::optional<FrequencyAnswer> b) {
  RadioFacts radio;
  radio.vfos.current = Vfo::A;
  radio.vfos.of(Vfo::B) = b;
  return radio;
}

RadioFacts silent() {
  RadioFacts radio;
  radio.silent = true;
  return radio;
}

RadioOutcome read(std::uint64_t hz, std::uint8_t mode) {
  return {std::nullopt, RadioResult{.hz = hz, .mode = mode}};
}

RadioOutcome result(RadioResult result) { return {std::nullopt, result}; }

RadioOutcome failed(Failure failure) { return {failure, {}}; }

TEST(RadioOperation, FramesAndOutcomesOfTypedRequests) {
  const Bytes onB(kNarrowFmOnB.begin(), kNarrowFmOnB.end());
  const Case cases[] = {
      {"VFO B once known: no toggle, and the mode with its narrow bit",
       {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B},
       onA(kNarrowFmOnB),
       {},
       read(145'800'000, 0x88)},
      {"VFO B not known: there and back once, nobody's frame between",
       {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B},
       onA(std::nullopt),
       {{kToggle, {}, kHeld}, {kReadFreq, onB, kHeld}, {kToggle, {}, kHeld}},
       read(145'800'000, 0x88),
       {},
       true},
      {"the VFO the radio is on, not knowing which",
       {.action = Action::GetFrequencyMode},
       {},
       {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x0A}}},
       read(7'074'000, 0x0A)},
      {"the VFO the client chose, not knowing where the radio is: which first",
       {.action = Action::GetFrequency},
       {},
       {{kReadVfo, kOnA}, {kToggle, {}, kHeld}, {kReadFreq, onB, kHeld}, {kToggle, {}, kHeld}},
       read(145'800'000, 0x88),
       {Vfo::B, Vfo::B},
       true},
      {"an answer that is no frequency",
       {.action = Action::GetFrequencyMode},
       {},
       {{kReadFreq, {0xAA, 0x00, 0x00, 0x00, 0x01}}},
       failed(Failure::Unreadable)},
      {"the VFO and split: split read once the VFO is known",
       {.action = Action::GetFrequencyModeSplit, .vfo = VfoTarget::B},
       onA(kNarrowFmOnB),
       {{kReadSplit, kSplitOn}},
       result({.hz = 145'800'000, .mode = 0x88, .split = true})},
      {"the VFO and split, the VFO not known: the line free again for the split read",
       {.action = Action::GetFrequencyModeSplit, .vfo = VfoTarget::B},
       onA(std::nullopt),
       {{kToggle, {}, kHeld}, {kReadFreq, onB, kHeld}, {kToggle, {}, kHeld}, {kReadSplit, {}}},
       result({.hz = 145'800'000, .mode = 0x88}),
       {},
       true},
      {"a frequency the model cannot tune: nothing sent",
       {.action = Action::SetFrequency, .vfo = VfoTarget::B, .hz = 1e9},
       onA(kNarrowFmOnB),
       {},
       failed(Failure::InvalidValue)},
      {"no frequency at all",
       {.action = Action::SetFrequency, .hz = std::nan("")},
       {},
       {},
       failed(Failure::InvalidValue)},
      {"a set on the VFO the radio is on: the set alone",
       {.action = Action::SetFrequency, .vfo = VfoTarget::A, .hz = 7'074'000},
       onA(std::nullopt),
       {{frequency_frame(707'400), {}}},
       {}},
      {"sets on the other VFO: between the toggles, with a read of what it holds then",
       {.action = Action::SetFrequencyMode,
        .vfo = VfoTarget::Other,
        .hz = 145'800'000,
        .mode = kModeFm},
       onA(kNarrowFmOnB),
       {{kToggle, {}, kHeld},
        {frequency_frame(14'580'000), {}, kHeld},
        {command_frame(kOpSetMode, kModeFm), {}, kHeld},
        {kReadFreq, onB, kHeld},
        {kToggle, {}, kHeld}},
       {},
       {},
       true},
      {"the other VFO is the one the client did not choose",
       {.action = Action::SetMode, .vfo = VfoTarget::Other, .mode = kModeUsb},
       onA(std::nullopt),
       {{command_frame(kOpSetMode, kModeUsb), {}}},
       {},
       {Vfo::B, Vfo::B}},
      {"split's is the one the radio is not on, whichever the client chose",
       {.action = Action::SetMode, .vfo = VfoTarget::Split, .mode = kModeUsb},
       onA(std::nullopt),
       {{kToggle, {}, kHeld},
        {command_frame(kOpSetMode, kModeUsb), {}, kHeld},
        {kReadFreq, onB, kHeld},
        {kToggle, {}, kHeld}},
       {},
       {Vfo::B, Vfo::B},
       true},
      {"the VFO a client chose is its own",
       {.action = Action::GetVfo},
       onA(std::nullopt),
       {},
       result({.vfo = Vfo::B}),
       {Vfo::B, Vfo::B}},
      {"else the radio's, read",
       {.action = Action::GetVfo},
       onA(std::nullopt),
       {{kReadVfo, kOnB}},
       result({.vfo = Vfo::B})},
      {"a VFO chosen: where the radio is read first when not known",
       {.action = Action::ChooseVfo, .vfo = VfoTarget::B},
       {},
       {{kReadVfo, kOnA}},
       {},
       {std::nullopt, Vfo::B}},
      {"the current VFO chosen: nothing changes",
       {.action = Action::ChooseVfo, .vfo = VfoTarget::Current},
       {},
       {},
       {},
       {Vfo::B, Vfo::B}},
      {"split's VFO is no VFO to choose",
       {.action = Action::ChooseVfo, .vfo = VfoTarget::Split},
       onA(std::nullopt),
       {},
       failed(Failure::InvalidValue)},
      // The radio goes to a VFO at once (flrig's `rig.set_AB`), ending the client's choice.
      {"switch to the other VFO: one toggle",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::B},
       onA(std::nullopt),
       {{kToggle, {}}},
       {},
       {Vfo::A, std::nullopt}},
      {"switch to the VFO it is on: nothing sent",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::A},
       onA(std::nullopt),
       {},
       {}},
      {"switch not knowing where it is: read first, on A",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::B},
       {},
       {{kReadVfo, {0x00, 0x00}}, {kToggle, {}}},
       {}},
      {"switch not knowing where it is: read first, already on B",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::B},
       {},
       {{kReadVfo, kOnB}},
       {}},
      {"switch names A or B",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::Other},
       onA(std::nullopt),
       {},
       failed(Failure::InvalidValue),
       {Vfo::B, Vfo::B}},
      {"split while receiving: from the EEPROM, and the TX VFO is the other one",
       {.action = Action::GetSplit},
       onA(std::nullopt),
       {{kReadTx, kReceiving}, {kReadSplit, kSplitOn}, {kReadVfo, kOnA}},
       result({.split = true, .txVfo = Vfo::B})},
      {"split while transmitting: from the TX status",
       {.action = Action::GetSplit},
       {},
       {{kReadTx, kSplitKeyed}, {kReadVfo, kOnB}},
       result({.split = true, .txVfo = Vfo::A})},
      {"keyed, and the power out",
       {.action = Action::GetPtt},
       {},
       {{kReadTx, kSplitKeyed}},
       result({.ptt = true, .power = 7})},
      {"no answer",
       {.action = Action::GetPtt},
       {},
       {{kReadTx, {}, false, Failure::TimedOut}},
       failed(Failure::TimedOut)},
      {"the squelch",
       {.action = Action::GetDcd},
       {},
       {{kReadRx, {encode_rx_status({.sMeter = 3})}}},
       result({.squelchOpen = true})},
      {"the S-meter",
       {.action = Action::GetStrength},
       {},
       {{kReadRx, {encode_rx_status({.sMeter = 11, .squelchClosed = true})}}},
       result({.sMeter = 11})},
      {"a radio that answers is on",
       {.action = Action::GetPowerStatus},
       {},
       {},
       result({.powerOn = true})},
      {"one taken for silent or off is asked",
       {.action = Action::GetPowerStatus},
       silent(),
       {{kReadTx, kReceiving}},
       result({.powerOn = true})},
      {"and is off when it does not answer",
       {.action = Action::GetPowerStatus},
       silent(),
       {{kReadTx, {}, false, Failure::TimedOut}},
       result({.powerOn = false})},
      {"the port gone is no answer of the radio's",
       {.action = Action::GetPowerStatus},
       silent(),
       {{kReadTx, {}, false, Failure::PortGone}},
       failed(Failure::PortGone)},
      {"on: the wake-up bytes and the power-on frame together",
       {.action = Action::SetPowerStatus, .on = true},
       silent(),
       {{kWakeUpFrame, {}, kHeld}, {command_frame(kOpPowerOn), {}, kHeld}},
       {}},
      {"off",
       {.action = Action::SetPowerStatus, .on = false},
       {},
       {{command_frame(kOpPowerOff), {}}},
       {}},
      {"keyed on the VFO the client chose: the radio goes there first, and stays",
       {.action = Action::SetPtt, .on = true},
       onA(std::nullopt),
       {{kToggle, {}, kHeld}, {command_frame(kOpPttOn), {}, kHeld}},
       {},
       {Vfo::B, Vfo::B}},
      {"not knowing where the radio is: which first",
       {.action = Action::SetPtt, .on = true},
       {},
       {{kReadVfo, kOnA}, {kToggle, {}, kHeld}, {command_frame(kOpPttOn), {}, kHeld}},
       {},
       {Vfo::B, Vfo::B}},
      {"unkeyed where the radio is",
       {.action = Action::SetPtt, .on = false},
       onA(std::nullopt),
       {{command_frame(kOpPttOff), {0x00}}},
       {},
       {Vfo::B, Vfo::B}},
      {"split on",
       {.action = Action::SetSplit, .on = true},
       {},
       {{command_frame(kOpSplitOn), {}}},
       {}},
      {"the panel locked",
       {.action = Action::SetLock, .on = true},
       {},
       {{command_frame(kOpLockOn), {}}},
       {}},
      {"unlocked",
       {.action = Action::SetLock, .on = false},
       {},
       {{command_frame(kOpLockOff), {}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RadioOperation op(c.request, c.radio, {c.chose.before});
    std::size_t i = 0;
    while (!op.done() && i < c.exchanges.size()) {
      const Exchange& ex = c.exchanges[i++];
      EXPECT_EQ(*op.next(), ex.frame) << "exchange " << i;
      EXPECT_EQ(op.holdsLine(), ex.held) << "exchange " << i;
      if (ex.frame == kToggle) {
        EXPECT_EQ(op.togglesBack(), c.awayAndBack) << "exchange " << i;
      }
      if (ex.failure)
        op.fail(*ex.failure);
      else
        op.answer(ex.answer);
    }
    EXPECT_TRUE(op.done()) << "more frames than expected";
    EXPECT_FALSE(op.holdsLine());
    EXPECT_EQ(i, c.exchanges.size()) << "frames left unsent";
    EXPECT_EQ(op.outcome(), c.outcome);
    EXPECT_EQ(op.choices().vfo, c.chose.after);
  }
}

// A request about to toggle to a VFO only to read it needs no toggle once another's request has
// read that VFO meanwhile: it reads it from what the hub knows then, and goes on from there.
TEST(RadioOperation, ToggleToLearnAVfoIsSparedOnceTheVfoIsKnown) {
  const RadioRequest readB = {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B};
  RadioOperation op(readB, onA(std::nullopt), {});
  ASSERT_EQ(*op.next(), kToggle);
  EXPECT_FALSE(op.skipToggleIfKnown(onA(std::nullopt)));  // still not known
  EXPECT_EQ(*op.next(), kToggle);
  EXPECT_TRUE(op.skipToggleIfKnown(onA(kNarrowFmOnB)));
  EXPECT_TRUE(op.done());
  EXPECT_FALSE(op.holdsLine());
  EXPECT_EQ(op.outcome(), read(145'800'000, 0x88));

  RadioOperation withSplit({.action = Action::GetFrequencyModeSplit, .vfo = VfoTarget::B},
                           onA(std::nullopt), {});
  EXPECT_TRUE(withSplit.skipToggleIfKnown(onA(kNarrowFmOnB)));
  ASSERT_FALSE(withSplit.done());
  EXPECT_EQ(*withSplit.next(), kReadSplit);
  EXPECT_FALSE(withSplit.holdsLine());
  withSplit.answer(kSplitOn);
  EXPECT_EQ(withSplit.outcome(), result({.hz = 145'800'000, .mode = 0x88, .split = true}));

  // Its toggle gone, it reads there as planned; a set toggles there whatever is known.
  RadioOperation away(readB, onA(std::nullopt), {});
  away.answer({});
  EXPECT_FALSE(away.skipToggleIfKnown(onA(kNarrowFmOnB)));
  EXPECT_EQ(*away.next(), kReadFreq);
  RadioOperation set({.action = Action::SetMode, .vfo = VfoTarget::B, .mode = kModeUsb},
                     onA(std::nullopt), {});
  EXPECT_FALSE(set.skipToggleIfKnown(onA(kNarrowFmOnB)));
  EXPECT_EQ(*set.next(), kToggle);
}

// The frequency alone is used of a frequency read's answer when only the frequency was asked: a
// cached answer whose mode byte is older serves it.
TEST(RadioOperation, OnlyTheFrequencyOfAFrequencyReadIsUsedWhenOnlyItWasAsked) {
  for (const Action action : {Action::GetFrequency, Action::GetFrequencyMode}) {
    const AnswerPart part =
        action == Action::GetFrequency ? AnswerPart::Frequency : AnswerPart::Whole;
    RadioOperation here({.action = action}, {}, {});
    EXPECT_EQ(here.partUsed(), part);
    RadioOperation there({.action = action, .vfo = VfoTarget::B}, onA(std::nullopt), {});
    EXPECT_EQ(there.partUsed(), AnswerPart::Whole);  // the toggle
    there.answer({});
    ASSERT_EQ(*there.next(), kReadFreq);
    EXPECT_EQ(there.partUsed(), part);
  }
}

}  // namespace
}  // namespace catdeck::hub
