// Typed requests carried out on the radio, as any network face asks them: the frames they need
// from what the hub knows and what the client chose, and their results or failures.

#include "tools/hub/core/radio_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Exchange {
  CatFrame frame;
  Bytes answer;
};

struct Case {
  const char* what;
  RadioRequest request;
  RadioFacts radio;
  std::vector<Exchange> exchanges;  // in order, all of them
  RadioOutcome outcome;
  ClientChoices chose = {};
};

const CatFrame kReadFreq = command_frame(kOpReadFrequency);
const CatFrame kToggle = command_frame(kOpToggleVfo);
const CatFrame kReadVfo =
    eeprom_read_frame(eeprom_read_address(eeprom_vfo(RadioModel::Ft857).address));
const FrequencyAnswer kNarrowFmOnB = {0x14, 0x58, 0x00, 0x00, 0x88};  // 145.8 MHz FM-N

RadioFacts onA(std::optional<FrequencyAnswer> b) {
  RadioFacts radio;
  radio.vfos.current = Vfo::A;
  radio.vfos.of(Vfo::B) = b;
  return radio;
}

RadioOutcome read(std::uint64_t hz, std::uint8_t mode) {
  return {std::nullopt, RadioResult{.hz = hz, .mode = mode}};
}

RadioOutcome failed(Failure failure) { return {failure, {}}; }

TEST(RadioOperation, FramesAndOutcomesOfTypedRequests) {
  const Bytes onB(kNarrowFmOnB.begin(), kNarrowFmOnB.end());
  const Case cases[] = {
      {"VFO B once known: no toggle, and the mode with its narrow bit",
       {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B},
       onA(kNarrowFmOnB),
       {},
       read(145'800'000, 0x88)},
      {"VFO B not known: there and back once",
       {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B},
       onA(std::nullopt),
       {{kToggle, {}}, {kReadFreq, onB}, {kToggle, {}}},
       read(145'800'000, 0x88)},
      {"the VFO the radio is on, not knowing which",
       {.action = Action::GetFrequencyMode},
       {},
       {{kReadFreq, {0x00, 0x70, 0x74, 0x00, 0x0A}}},
       read(7'074'000, 0x0A)},
      {"an answer that is no frequency",
       {.action = Action::GetFrequencyMode},
       {},
       {{kReadFreq, {0xAA, 0x00, 0x00, 0x00, 0x01}}},
       failed(Failure::Unreadable)},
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
       {Vfo::A}},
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
       {{kReadVfo, {0x81, 0x00}}},
       {}},
      {"switch names A or B",
       {.action = Action::SwitchVfo, .vfo = VfoTarget::Other},
       onA(std::nullopt),
       {},
       failed(Failure::InvalidValue)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RadioOperation op(c.request, c.radio, c.chose);
    std::size_t i = 0;
    while (!op.done() && i < c.exchanges.size()) {
      EXPECT_EQ(*op.next(), c.exchanges[i].frame) << "exchange " << i;
      op.answer(c.exchanges[i++].answer);
    }
    EXPECT_TRUE(op.done()) << "more frames than expected";
    EXPECT_EQ(i, c.exchanges.size()) << "frames left unsent";
    EXPECT_EQ(op.outcome(), c.outcome);
    if (c.request.action == Action::SwitchVfo) {
      EXPECT_EQ(op.choices().vfo, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace catdeck::hub
