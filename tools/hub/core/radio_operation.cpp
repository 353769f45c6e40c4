#include "tools/hub/core/radio_operation.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "protocol/radio_models.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Answers = PlanStep::Answers;

// A frequency in Hz the model can tune to, in the radio's 10 Hz steps; none for anything else.
std::optional<std::uint32_t> tunable_steps(RadioModel model, double hz) {
  const double steps = std::round(hz / 10);
  if (!std::isfinite(hz) || steps <= 0 || steps > static_cast<double>(kMaxFrequencySteps) ||
      !can_tune(model, static_cast<std::uint64_t>(steps) * 10))
    return std::nullopt;
  return static_cast<std::uint32_t>(steps);
}

// The two bytes an EEPROM read answers, zero where the answer is shorter.
std::array<std::uint8_t, 2> first_two(const Bytes& bytes) {
  return {bytes.size() > 0 ? bytes[0] : std::uint8_t{0},
          bytes.size() > 1 ? bytes[1] : std::uint8_t{0}};
}

// The byte a status read answers, zero when there is none.
std::uint8_t first_byte(const Bytes& bytes) { return bytes.empty() ? 0 : bytes[0]; }

// A frequency read's answer; none when it is not five bytes.
std::optional<FrequencyAnswer> frequency_answer(const Bytes& bytes) {
  if (bytes.size() != std::tuple_size_v<FrequencyAnswer>) return std::nullopt;
  FrequencyAnswer answer{};
  std::copy(bytes.begin(), bytes.end(), answer.begin());
  return answer;
}

CatFrame vfo_read(RadioModel model) {
  return eeprom_read_frame(eeprom_read_address(eeprom_vfo(model).address));
}

CatFrame split_read(RadioModel model) {
  return eeprom_read_frame(eeprom_read_address(eeprom_split(model).address));
}

const CatFrame kToggle = command_frame(kOpToggleVfo);
const CatFrame kFrequencyRead = command_frame(kOpReadFrequency);
const CatFrame kTxStatusRead = command_frame(kOpReadTxStatus);
const CatFrame kRxStatusRead = command_frame(kOpReadRxStatus);

// A plan as it runs: the request, what the hub knew as the plan came to each step, and the
// answers so far. The plan sends its steps in order; the first one not yet answered ends the run,
// and the plan asks nothing more until it runs again. A plan learns what the hub knows only from
// radio(), so that it decides the same way each time it runs.
class Run {
 public:
  Run(const RadioRequest& requested, ClientChoices chose, const std::vector<RadioFacts>& seen,
      const std::vector<Answers>& answered)
      : request(requested), choices(chose), seen_(seen), answered_(answered) {}

  const RadioRequest& request;
  ClientChoices choices;  // the client's: as it chose before, and as the plan leaves them
  RadioResult result;
  std::optional<Failure> failure;
  std::optional<PlanStep> next;  // the step the run ended at

  RadioModel model() const { return seen_.front().model; }
  // What the hub knew when the plan came this far.
  const RadioFacts& radio() const { return seen_[at_]; }

  // The answers to the step's frames, one for each; none while they have not all come.
  const Answers* send(PlanStep step) {
    static const Answers kNone;
    if (next || failure) return nullptr;
    if (step.frames.empty()) return &kNone;
    if (at_ < answered_.size()) return &answered_[at_++];
    next = std::move(step);
    return nullptr;
  }
  // The answer to one frame; none while it has not come.
  const Bytes* send(const CatFrame& frame) {
    const Answers* answers = send(PlanStep{.frames = {frame}});
    return answers ? &answers->front() : nullptr;
  }
  // The request fails: the plan sends nothing more.
  void fail(Failure why) { failure = why; }

 private:
  const std::vector<RadioFacts>& seen_;
  const std::vector<Answers>& answered_;
  std::size_t at_ = 0;  // the steps passed
};

// The VFO the radio is on: as the hub knows it, else read.
std::optional<Vfo> radio_vfo(Run& run) {
  if (run.radio().vfos.current) return run.radio().vfos.current;
  const Bytes* answer = run.send(vfo_read(run.model()));
  if (!answer) return std::nullopt;
  // What the hub knows once it has the answer, else the answer itself.
  return run.radio().vfos.current.value_or(current_vfo(run.model(), first_two(*answer)));
}

// The VFO a request works on, the radio being on `current`.
Vfo target(const Run& run, Vfo current) {
  const Vfo own = run.choices.vfo.value_or(current);
  switch (run.request.vfo) {
    case VfoTarget::A:
      return Vfo::A;
    case VfoTarget::B:
      return Vfo::B;
    case VfoTarget::Other:
      return other(own);
    case VfoTarget::Split:
      // The radio transmits split on the VFO it is not on, whichever the client chose meanwhile.
      return other(current);
    case VfoTarget::Current:
      break;
  }
  return own;
}

// The VFO a request names: A or B; none for any other.
std::optional<Vfo> named_vfo(VfoTarget vfo) {
  if (vfo == VfoTarget::A) return Vfo::A;
  if (vfo == VfoTarget::B) return Vfo::B;
  return std::nullopt;
}

// What the VFO a request works on holds after its frames, as read then or as the hub knew it;
// none when neither (the answer is not five bytes, or nothing was read).
struct OnVfo {
  std::optional<FrequencyAnswer> holds;
};

// `sets` on the VFO the request works on, and with `reads` a read of what it holds: directly when
// that VFO is current, or when the request is on the client's current VFO and it chose none
// (whichever VFO that is); else between a toggle there and the toggle back, nobody's frame between
// them, with a read of what the VFO holds then (what the hub knows of it from then on). A read of
// a VFO that is not current costs nothing when the hub knows what it holds. None until the
// frames are all answered.
std::optional<OnVfo> on_vfo(Run& run, std::vector<CatFrame> sets, bool reads,
                            AnswerPart part = AnswerPart::Whole) {
  std::optional<Vfo> away;  // the VFO to toggle to
  if (run.choices.vfo || run.request.vfo != VfoTarget::Current) {
    const std::optional<Vfo> current = radio_vfo(run);
    if (!current) return std::nullopt;
    const Vfo vfo = target(run, *current);
    if (vfo != *current) away = vfo;
  }
  PlanStep step{.part = part};
  std::optional<std::size_t> readAt;
  if (!away) {
    step.frames = std::move(sets);
    if (reads) {
      readAt = step.frames.size();
      step.frames.push_back(kFrequencyRead);
    }
  } else if (sets.empty() && run.radio().vfos.of(*away)) {
    return OnVfo{run.radio().vfos.of(*away)};
  } else {
    if (sets.empty()) step.learns = away;
    step.holdsLine = true;
    step.frames.push_back(kToggle);
    step.frames.insert(step.frames.end(), sets.begin(), sets.end());
    readAt = step.frames.size();
    step.frames.push_back(kFrequencyRead);
    step.frames.push_back(kToggle);
  }
  const Answers* answers = run.send(std::move(step));
  if (!answers) return std::nullopt;
  if (!readAt) return OnVfo{};
  return OnVfo{frequency_answer((*answers)[*readAt])};
}

// The frequency and mode the VFO holds, into the result; false (the request fails) when they
// cannot be read.
bool take_frequency_mode(Run& run, const OnVfo& on) {
  const auto decoded = on.holds ? decode_frequency_and_mode(*on.holds) : std::nullopt;
  if (!decoded) {
    run.fail(Failure::Unreadable);
    return false;
  }
  run.result.hz = std::uint64_t{decoded->steps} * 10;
  run.result.mode = decoded->mode;
  return true;
}

// The plans, one for each action.

void get_frequency_mode(Run& run) {
  if (const auto on = on_vfo(run, {}, true)) take_frequency_mode(run, *on);
}

// The same read, of which only the frequency is used.
void get_frequency(Run& run) {
  if (const auto on = on_vfo(run, {}, true, AnswerPart::Frequency)) take_frequency_mode(run, *on);
}

// Split is read once the VFO has been, and the radio is back where it was.
void get_frequency_mode_split(Run& run) {
  const auto on = on_vfo(run, {}, true);
  if (!on) return;
  const Bytes* split = run.send(split_read(run.model()));
  if (!split || !take_frequency_mode(run, *on)) return;
  run.result.split = eeprom_bit_set(eeprom_split(run.model()), first_two(*split));
}

void set_frequency(Run& run) {
  const auto steps = tunable_steps(run.model(), run.request.hz);
  if (!steps) return run.fail(Failure::InvalidValue);
  on_vfo(run, {frequency_frame(*steps)}, false);
}

void set_mode(Run& run) { on_vfo(run, {command_frame(kOpSetMode, run.request.mode)}, false); }

void set_frequency_mode(Run& run) {
  const auto steps = tunable_steps(run.model(), run.request.hz);
  if (!steps) return run.fail(Failure::InvalidValue);
  on_vfo(run, {frequency_frame(*steps), command_frame(kOpSetMode, run.request.mode)}, false);
}

// The VFO the client chose, else the radio's, read.
void get_vfo(Run& run) {
  if (run.choices.vfo) {
    run.result.vfo = *run.choices.vfo;
    return;
  }
  if (const Bytes* answer = run.send(vfo_read(run.model())))
    run.result.vfo = current_vfo(run.model(), first_two(*answer));
}

// Only chosen: the radio stays where it is while the client reads, and goes there when the client
// leaves it chosen (the hub sees to that). Which VFO the radio is on is read first when the hub
// does not know.
void choose_vfo(Run& run) {
  if (run.request.vfo == VfoTarget::Current) return;
  const std::optional<Vfo> vfo = named_vfo(run.request.vfo);
  if (!vfo) return run.fail(Failure::InvalidValue);
  if (radio_vfo(run)) run.choices.vfo = vfo;
}

// The radio goes there now, and the client's choice ends. A toggle that stays there holds no
// line: nothing of this request follows it.
void switch_vfo(Run& run) {
  const std::optional<Vfo> vfo = named_vfo(run.request.vfo);
  if (!vfo) return run.fail(Failure::InvalidValue);
  const std::optional<Vfo> current = radio_vfo(run);
  if (!current || (*current != *vfo && !run.send(kToggle))) return;
  run.choices.vfo.reset();
}

// Split while transmitting is in the TX status; while receiving, in the EEPROM. The TX VFO is the
// other one when split is on.
void get_split(Run& run) {
  const Bytes* status = run.send(kTxStatusRead);
  if (!status) return;
  const TxStatus tx = decode_tx_status(first_byte(*status));
  bool split = tx.split;
  if (!tx.transmitting) {
    const Bytes* eeprom = run.send(split_read(run.model()));
    if (!eeprom) return;
    split = eeprom_bit_set(eeprom_split(run.model()), first_two(*eeprom));
  }
  run.result.split = split;
  const Bytes* vfo = run.send(vfo_read(run.model()));
  if (!vfo) return;
  const Vfo current = current_vfo(run.model(), first_two(*vfo));
  run.result.txVfo = split ? other(current) : current;
}

void get_ptt(Run& run) {
  const Bytes* status = run.send(kTxStatusRead);
  if (!status) return;
  const TxStatus tx = decode_tx_status(first_byte(*status));
  run.result.ptt = tx.transmitting;
  run.result.power = tx.transmitting ? tx.power : 0;
}

// Transmitting on the VFO the client chose: the radio goes there first, nobody's frame between,
// and stays there.
void set_ptt(Run& run) {
  const CatFrame ptt = command_frame(run.request.on ? kOpPttOn : kOpPttOff);
  if (!run.request.on || !run.choices.vfo) {
    run.send(ptt);
    return;
  }
  const std::optional<Vfo> current = radio_vfo(run);
  if (!current) return;
  if (*current == *run.choices.vfo)
    run.send(ptt);
  else
    run.send(PlanStep{.frames = {kToggle, ptt}, .holdsLine = true});
}

void get_dcd(Run& run) {
  if (const Bytes* status = run.send(kRxStatusRead))
    run.result.squelchOpen = !decode_rx_status(first_byte(*status)).squelchClosed;
}

void get_strength(Run& run) {
  if (const Bytes* status = run.send(kRxStatusRead))
    run.result.sMeter = decode_rx_status(first_byte(*status)).sMeter;
}

void set_split(Run& run) { run.send(command_frame(run.request.on ? kOpSplitOn : kOpSplitOff)); }

// A radio that answers is on: while the hub takes it for silent or off, a read asks it (and no
// answer says it is off: kPlans).
void get_power_status(Run& run) {
  if (run.radio().silent && !run.send(kTxStatusRead)) return;
  run.result.powerOn = true;
}

// On: the wake-up bytes and the power-on frame, nobody's frame between them.
void set_power_status(Run& run) {
  if (run.request.on)
    run.send(PlanStep{.frames = {kWakeUpFrame, command_frame(kOpPowerOn)}, .holdsLine = true});
  else
    run.send(command_frame(kOpPowerOff));
}

void set_lock(Run& run) { run.send(command_frame(run.request.on ? kOpLockOn : kOpLockOff)); }

struct Plan {
  Action action;
  void (*run)(Run&);
  // The result when the radio does not answer, for an action to which that is an answer; none:
  // the request fails.
  void (*unanswered)(RadioResult&) = nullptr;
};

// Every action's plan, in the order of Action.
constexpr Plan kPlans[] = {
    {Action::GetFrequencyMode, get_frequency_mode},
    {Action::GetFrequency, get_frequency},
    {Action::GetFrequencyModeSplit, get_frequency_mode_split},
    {Action::SetFrequency, set_frequency},
    {Action::SetMode, set_mode},
    {Action::SetFrequencyMode, set_frequency_mode},
    {Action::GetVfo, get_vfo},
    {Action::ChooseVfo, choose_vfo},
    {Action::SwitchVfo, switch_vfo},
    {Action::GetSplit, get_split},
    {Action::SetSplit, set_split},
    {Action::GetPtt, get_ptt},
    {Action::SetPtt, set_ptt},
    {Action::GetDcd, get_dcd},
    {Action::GetStrength, get_strength},
    {Action::GetPowerStatus, get_power_status, [](RadioResult& result) { result.powerOn = false; }},
    {Action::SetPowerStatus, set_power_status},
    {Action::SetLock, set_lock},
};

constexpr bool plans_in_order() {
  for (std::size_t i = 0; i < std::size(kPlans); ++i)
    if (kPlans[i].action != static_cast<Action>(i)) return false;
  return true;
}
static_assert(plans_in_order(), "kPlans must follow the order of Action");

// The action's plan; none for an action that has none yet.
const Plan* plan_of(Action action) {
  const auto at = static_cast<std::size_t>(action);
  return at < std::size(kPlans) ? &kPlans[at] : nullptr;
}

}  // namespace

RadioOperation::RadioOperation(const RadioRequest& request, const RadioFacts& radio,
                               ClientChoices choices)
    : request_(request), chose_(choices), radio_(radio), seen_{radio}, choices_(choices) {
  run();
}

void RadioOperation::run() {
  Run run(request_, chose_, seen_, answered_);
  if (const Plan* plan = plan_of(request_.action))
    plan->run(run);
  else
    run.fail(Failure::NotSupported);
  outcome_ = {run.failure, run.result};
  choices_ = run.choices;
  step_ = run.failure ? PlanStep{} : std::move(run.next).value_or(PlanStep{});
  answers_.clear();
  need_.reset();
  if (!step_.frames.empty()) need_ = step_.frames.front();
}

void RadioOperation::update(const RadioFacts& radio) { radio_ = radio; }

void RadioOperation::answer(const std::vector<std::uint8_t>& bytes) {
  if (done()) return;
  answers_.push_back(bytes);
  if (answers_.size() < step_.frames.size()) {
    need_ = step_.frames[answers_.size()];
    return;
  }
  answered_.push_back(std::move(answers_));
  seen_.push_back(radio_);
  run();
}

void RadioOperation::fail(Failure failure) {
  if (done()) return;
  const Plan* plan = plan_of(request_.action);
  if (failure == Failure::TimedOut && plan && plan->unanswered)
    plan->unanswered(outcome_.result);
  else
    outcome_.failure = failure;
  step_ = {};
  need_.reset();
}

AnswerPart RadioOperation::partUsed() const {
  return need_ && need_->opcode() == kOpReadFrequency ? step_.part : AnswerPart::Whole;
}

bool RadioOperation::togglesBack() const {
  const std::vector<CatFrame>& frames = step_.frames;
  return frames.size() > 2 && frames.front() == kToggle && frames.back() == kToggle;
}

bool RadioOperation::skipToggleIfKnown(const RadioFacts& radio) {
  if (!need_ || !step_.learns || !answers_.empty() || !radio.vfos.of(*step_.learns)) return false;
  radio_ = radio;
  seen_.back().vfos.of(*step_.learns) = radio.vfos.of(*step_.learns);
  run();
  return true;
}

}  // namespace catdeck::hub
