#pragma once

// One typed request carried out on the radio: the CAT frames it needs, one after another, given
// what the hub knows of the radio and what the client chose, and their answers read into its
// result. Plain C++ without I/O and without any client's protocol: the hub puts the frames on the
// radio's line and hands back the answers.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "tools/hub/core/radio_request.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace catdeck::hub {

// One VFO's frequency and mode, as a 0x03 read answers them.
using FrequencyAnswer = std::array<std::uint8_t, 5>;

// What the hub knows of the radio's VFOs: which one is current, and what each holds. Learned
// whenever a VFO is current and kept only while the hub sees every change.
struct VfoFacts {
  std::optional<Vfo> current;
  std::array<std::optional<FrequencyAnswer>, 2> known;  // by index(Vfo)

  std::optional<FrequencyAnswer>& of(Vfo vfo) { return known[index(vfo)]; }
  const std::optional<FrequencyAnswer>& of(Vfo vfo) const { return known[index(vfo)]; }
};

// The VFO the radio is on, from the two bytes a read at its VFO byte's address answers
// (eeprom_vfo, eeprom_read_address).
Vfo current_vfo(RadioModel model, const std::array<std::uint8_t, 2>& answer);

// The radio, as far as the hub knows it.
struct RadioFacts {
  RadioModel model = RadioModel::Ft857;
  bool silent = false;  // taken for silent or off
  VfoFacts vfos;
};

// What one client chose, for its own requests.
struct ClientChoices {
  // The VFO it chose (Action::ChooseVfo); the radio is put on it only once the client leaves it
  // chosen, and the client's requests on its Current VFO go to it meanwhile.
  std::optional<Vfo> vfo;
};

// next() gives the frame the request needs on the radio's line, answer() takes the radio's answer
// (empty for a set command), until next() gives none and outcome() is ready.
class RadioOperation {
 public:
  RadioOperation(const RadioRequest& request, const RadioFacts& radio, ClientChoices choices);

  const std::optional<CatFrame>& next() const { return need_; }
  // What the hub knows now, given before each answer: other clients' exchanges may have come
  // between this request's.
  void update(const RadioFacts& radio);
  void answer(const std::vector<std::uint8_t>& bytes);
  // The radio did not answer (TimedOut: for GetPowerStatus, the radio is off), the request
  // waited too long for its turn (TimedOut), or the radio's port is gone (PortGone).
  void fail(Failure failure);

  bool done() const { return !need_; }
  // The result or the failure, once done.
  const RadioOutcome& outcome() const { return outcome_; }
  // The client's choices once done.
  const ClientChoices& choices() const { return choices_; }
  // True while the frames this request still needs must follow one another on the radio's line
  // with no other client's frame between them: from a VFO toggle to the toggle back, and the
  // wake-up bytes with the power-on frame.
  bool holdsLine() const { return holdsLine_; }
  // What of the answer to the read it needs next it uses.
  AnswerPart partUsed() const;
  // True when its frames toggle away from the current VFO and back.
  bool togglesBack() const;
  // True when it was about to toggle to a VFO only to learn it, and `radio` now knows that VFO:
  // it then needs no frame and its outcome is ready.
  bool learnt(const RadioFacts& radio);

 private:
  void finish();
  void error(Failure failure);
  void step();
  // The VFO this request works on; none while the current VFO is not known.
  std::optional<Vfo> target() const;
  // The frames of a request on VFO `vfo` (none: the current one, whichever), in order, once the
  // current VFO is known: `sets` directly when it is current, else between a toggle and the toggle
  // back with a read of what it holds then; a read from what the hub knows, else by toggling there
  // and back once.
  void plan(std::optional<Vfo> vfo, const std::vector<CatFrame>& sets, bool reads);
  bool stepPlan();
  std::optional<FrequencyAnswer> planned() const;
  // The current VFO, from the EEPROM read answered at `at`.
  Vfo vfoRead(std::size_t at) const;

  RadioRequest request_;
  RadioFacts radio_;
  ClientChoices choices_;
  std::optional<CatFrame> need_;
  std::vector<std::vector<std::uint8_t>> answers_;
  RadioOutcome outcome_;
  bool holdsLine_ = false;
  // A planned request: its frames, how many answers came before them, and which answer (if
  // any) holds the VFO's frequency and mode.
  std::optional<std::vector<CatFrame>> plan_;
  std::size_t planFrom_ = 0;
  std::optional<std::size_t> planRead_;
  std::optional<FrequencyAnswer> planKnown_;
  std::optional<Vfo> learning_;  // the VFO a plan toggles to only to read it
};

}  // namespace catdeck::hub
