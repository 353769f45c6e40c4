#pragma once

// One typed request carried out on the radio: the CAT frames it needs, one after another, given
// what the hub knows of the radio and what the client chose, and their answers read into its
// result. Plain C++ without I/O and without any client's protocol: the hub puts the frames on the
// radio's line and hands back the answers.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "tools/hub/core/radio_request.hpp"
#include "tools/hub/core/radio_state.hpp"
#include "tools/hub/core/vfo_knowledge.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace catdeck::hub {

// The radio, as far as the hub knows it.
struct RadioFacts {
  RadioModel model = kDefaultModel;
  bool silent = false;  // taken for silent or off
  VfoFacts vfos;
  RadioState::Settings settings = {};  // as last seen set
};

// What one client chose, for its own requests.
struct ClientChoices {
  // The VFO it chose (Action::ChooseVfo); the radio is put on it only once the client leaves it
  // chosen, and the client's requests on its Current VFO go to it meanwhile.
  std::optional<Vfo> vfo;
};

// Frames a plan sends one after another, decided together when the plan comes to them.
struct PlanStep {
  using Answers = std::vector<std::vector<std::uint8_t>>;  // one for each frame, in order

  std::vector<CatFrame> frames = {};
  // Nobody's frame comes between them on the radio's line: from a VFO toggle to the toggle back,
  // the wake-up bytes and the power-on frame.
  bool holdsLine = false;
  // They toggle to this VFO only to read what it holds: once the hub knows that, they are not
  // needed.
  std::optional<Vfo> learns = {};
  // What of their frequency read's answer the plan uses.
  AnswerPart part = AnswerPart::Whole;
};

// next() gives the frame the request needs on the radio's line, answer() takes the radio's answer
// (empty for a set command), until next() gives none and outcome() is ready.
//
// What an action does is its plan (kPlans in radio_operation.cpp): a function that sends its
// frames in order, step by step, reads each step's answers into the result and decides from them
// what comes next. The plan runs again from the start whenever a step's answers are all in, and
// stops at the first step not yet answered: the frames this operation sends next. It decides each
// step from what the hub knew when it first came to that step, so it decides the same each time.
class RadioOperation {
 public:
  RadioOperation(const RadioRequest& request, const RadioFacts& radio, ClientChoices choices);

  const std::optional<CatFrame>& next() const { return need_; }
  // What the hub knows now, given before each answer: other clients' exchanges may have come
  // between this request's.
  void update(const RadioFacts& radio);
  void answer(const std::vector<std::uint8_t>& bytes);
  // The radio did not answer (TimedOut; for GetPowerStatus that is its result: the radio is off),
  // the request waited too long for its turn (TimedOut), or the radio's port is gone (PortGone).
  void fail(Failure failure);

  bool done() const { return !need_; }
  // The result or the failure, once done.
  const RadioOutcome& outcome() const { return outcome_; }
  // The client's choices once done.
  const ClientChoices& choices() const { return choices_; }
  // True while the frames this request still needs must follow one another on the radio's line
  // with no other client's frame between them: from a VFO toggle to the toggle back, and the
  // wake-up bytes with the power-on frame.
  bool holdsLine() const { return need_ && step_.holdsLine; }
  // What of the answer to the read it needs next it uses.
  AnswerPart partUsed() const;
  // True when its frames toggle away from the current VFO and back.
  bool togglesBack() const;
  // When it is about to toggle to a VFO only to read what that VFO holds, and `radio` knows that
  // now: it skips the toggle, takes what the VFO holds from `radio` and goes on to what follows
  // (often nothing: it is done). True when it did.
  bool skipToggleIfKnown(const RadioFacts& radio);

 private:
  // Runs the plan over the answers so far: the step it needs next, or its outcome.
  void run();

  RadioRequest request_;
  ClientChoices chose_;  // as the client had them when the request came
  RadioFacts radio_;     // what the hub knows now
  // What the hub knew when the plan came to each step: at the start, and as each step's last
  // answer came.
  std::vector<RadioFacts> seen_;
  std::vector<PlanStep::Answers> answered_;  // the answers of each step done
  PlanStep step_;                            // the step under way
  PlanStep::Answers answers_;                // its answers so far
  std::optional<CatFrame> need_;
  RadioOutcome outcome_;
  ClientChoices choices_;
};

}  // namespace catdeck::hub
