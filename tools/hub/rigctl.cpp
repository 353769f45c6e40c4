#include "tools/hub/rigctl.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "protocol/radio_models.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace catdeck::hub {
namespace {

struct CommandInfo {
  unsigned char letter;  // 0: only the long form
  std::string_view name;
  Command command;
  std::array<std::string_view, 5> labels;  // of the values a read replies, in the extended form
  std::size_t leastArgs;
  std::size_t mostArgs;
  bool takesVfo;  // a VFO word may follow the command's name
};

constexpr auto kCommands = std::to_array<CommandInfo>({
    {'f', "get_freq", Command::GetFreq, {"Frequency"}, 0, 0, true},
    {'F', "set_freq", Command::SetFreq, {}, 1, 1, true},
    {'m', "get_mode", Command::GetMode, {"Mode", "Passband"}, 0, 0, true},
    {'M', "set_mode", Command::SetMode, {}, 1, 2, true},  // the passband is the radio's own
    {'v', "get_vfo", Command::GetVfo, {"VFO"}, 0, 0, false},
    {'V', "set_vfo", Command::SetVfo, {}, 1, 1, false},
    {'s', "get_split_vfo", Command::GetSplit, {"Split", "TX VFO"}, 0, 0, true},
    {'S', "set_split_vfo", Command::SetSplit, {}, 1, 2, true},
    {'i', "get_split_freq", Command::GetSplitFreq, {"TX Frequency"}, 0, 0, true},
    {'I', "set_split_freq", Command::SetSplitFreq, {}, 1, 1, true},
    {'x', "get_split_mode", Command::GetSplitMode, {"TX Mode", "TX Passband"}, 0, 0, true},
    {'X', "set_split_mode", Command::SetSplitMode, {}, 1, 2, true},
    {'k',
     "get_split_freq_mode",
     Command::GetSplitFreqMode,
     {"TX Frequency", "TX Mode", "TX Passband"},
     0,
     0,
     true},
    {'K', "set_split_freq_mode", Command::SetSplitFreqMode, {}, 2, 3, true},
    {'t', "get_ptt", Command::GetPtt, {"PTT"}, 0, 0, true},
    {'T', "set_ptt", Command::SetPtt, {}, 1, 1, true},
    {0x8B, "get_dcd", Command::GetDcd, {"DCD"}, 0, 0, true},
    {'l', "get_level", Command::GetLevel, {}, 1, 1, true},  // the daemon labels no level value
    {0x88, "get_powerstat", Command::GetPowerstat, {"Power Status"}, 0, 0, false},
    {0x87, "set_powerstat", Command::SetPowerstat, {}, 1, 1, false},
    // Hamlib's client asks before it sets a mode, and sets none without a reply.
    {0, "get_lock_mode", Command::GetLockMode, {"Locked"}, 0, 0, false},
    // The VFO as its argument; a client naming VFOs puts its own word first.
    {0xF3,
     "get_vfo_info",
     Command::GetVfoInfo,
     {"Freq", "Mode", "Width", "Split", "SatMode"},
     0,
     1,
     true},
    {0xF0, "chk_vfo", Command::ChkVfo, {}, 0, 0, false},
    {0, "set_vfo_opt", Command::SetVfoOpt, {}, 1, 1, false},
    {0x8F, "dump_state", Command::DumpState, {}, 0, 0, false},
    {'1', "dump_caps", Command::DumpCaps, {}, 0, 0, false},
    {'q', "quit", Command::Quit, {}, 0, 0, false},
    {'Q', "quit", Command::Quit, {}, 0, 0, false},
});

const CommandInfo* find_command(Command command) {
  for (const CommandInfo& info : kCommands)
    if (info.command == command) return &info;
  return nullptr;
}

// The commands that reply with values (the others reply with RPRT alone).
bool is_get(Command command) {
  switch (command) {
    case Command::GetFreq:
    case Command::GetMode:
    case Command::GetVfo:
    case Command::GetSplit:
    case Command::GetSplitFreq:
    case Command::GetSplitMode:
    case Command::GetSplitFreqMode:
    case Command::GetPtt:
    case Command::GetDcd:
    case Command::GetLevel:
    case Command::GetPowerstat:
    case Command::GetLockMode:
    case Command::GetVfoInfo:
      return true;
    default:
      return false;
  }
}

// The split family works on the VFO the radio is not on: these radios transmit split there.
bool on_other_vfo(Command command) {
  switch (command) {
    case Command::GetSplitFreq:
    case Command::SetSplitFreq:
    case Command::GetSplitMode:
    case Command::SetSplitMode:
    case Command::GetSplitFreqMode:
    case Command::SetSplitFreqMode:
      return true;
    default:
      return false;
  }
}

struct ModeName {
  std::string_view name;
  std::uint8_t code;
  bool reads;  // the name the radio's code reads as; the others only set
};

// Hamlib's mode names, which the daemon's clients send and read ("CWR", where the radio shows
// "CW-R").
constexpr std::array<ModeName, 11> kRigctlModes = {{
    {"LSB", kModeLsb, true},
    {"USB", kModeUsb, true},
    {"CW", kModeCw, true},
    {"CWR", kModeCwReverse, true},
    {"AM", kModeAm, true},
    {"WFM", kModeWfm, true},
    {"FM", kModeFm, true},
    // The radio's DIG mode is whichever sub-mode its menu holds; digital-mode programs ask for
    // it as packet on the upper sideband.
    {"PKTUSB", kModeDig, true},
    {"PKTLSB", kModeDig, false},
    {"RTTY", kModeDig, false},
    {"PKTFM", kModePkt, true},
}};

constexpr std::uint8_t kNarrow = 0x80;

// The VFO words clients put after a command's name, and `V` and `S` take: these radios have A
// and B; `Main` is the client's own, `Sub` the other.
std::optional<VfoTarget> vfo_word(std::string_view word) {
  if (word == "VFOA") return VfoTarget::A;
  if (word == "VFOB") return VfoTarget::B;
  if (word == "currVFO" || word == "VFO" || word == "Main") return VfoTarget::Current;
  if (word == "Sub") return VfoTarget::Other;
  return std::nullopt;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The next word of `rest`, after spaces, without taking it.
std::string_view peek_word(std::string_view rest) {
  std::size_t at = 0;
  while (at < rest.size() && is_space(rest[at])) ++at;
  std::size_t end = at;
  while (end < rest.size() && !is_space(rest[end])) ++end;
  return rest.substr(at, end - at);
}

void take_word(std::string_view& rest, std::string_view word) {
  rest.remove_prefix(static_cast<std::size_t>(word.data() - rest.data()) + word.size());
}

// A frequency in Hz, `%f` decimals allowed, as 10 Hz steps the radio takes.
// A frequency in Hz the model can tune to, in the radio's 10 Hz steps; none for anything else.
std::optional<std::uint32_t> frequency_steps(RadioModel model, const std::string& text) {
  char* end = nullptr;
  const double hz = std::strtod(text.c_str(), &end);
  const double steps = std::round(hz / 10);
  if (text.empty() || *end != '\0' || !std::isfinite(hz) || steps <= 0 ||
      steps > static_cast<double>(kMaxFrequencySteps) ||
      !can_tune(model, static_cast<std::uint64_t>(steps) * 10))
    return std::nullopt;
  return static_cast<std::uint32_t>(steps);
}

std::optional<long> whole_number(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
}

std::array<std::uint8_t, 2> two(const std::vector<std::uint8_t>& bytes) {
  return {bytes.size() > 0 ? bytes[0] : std::uint8_t{0},
          bytes.size() > 1 ? bytes[1] : std::uint8_t{0}};
}

}  // namespace

std::string_view rigctl_mode_name(std::uint8_t code) {
  const auto plain = static_cast<std::uint8_t>(code & ~kNarrow);
  for (const ModeName& mode : kRigctlModes)
    if (mode.reads && mode.code == plain) return mode.name;
  return {};
}

std::optional<std::uint8_t> rigctl_mode_code(std::string_view name) {
  for (const ModeName& mode : kRigctlModes)
    if (mode.name == name) return mode.code;
  return std::nullopt;
}

int strength_db(std::uint8_t sMeter) {
  // S0..S9 in 6 dB steps up to S9 = 0 dB, then 10 dB steps: Hamlib's reading.
  return sMeter < 9 ? sMeter * 6 - 54 : (sMeter - 9) * 10;
}

bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), is_space); }

Request take_request(std::string_view& rest) {
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  Request request;
  if (rest.empty()) return request;
  const char first = rest.front();
  if (first == '+' || first == ';' || first == '|' || first == ',') {
    request.extended = true;
    request.separator = first == '+' ? '\n' : first;
    rest.remove_prefix(1);
  }
  const CommandInfo* info = nullptr;
  if (!rest.empty() && rest.front() == '\\') {
    std::size_t end = 1;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view word = rest.substr(1, end - 1);
    rest.remove_prefix(end);
    for (const CommandInfo& c : kCommands)
      if (c.name == word) info = &c;
  } else if (!rest.empty()) {
    const auto letter = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    for (const CommandInfo& c : kCommands)
      if (c.letter != 0 && c.letter == letter) info = &c;
  }
  if (!info) {
    rest = {};
    return request;
  }
  request.command = info->command;
  request.name = info->name;
  if (info->takesVfo) {
    const std::string_view word = peek_word(rest);
    if (const auto vfo = vfo_word(word)) {
      request.vfo = vfo;
      request.vfoWord = word;
      take_word(rest, word);
    }
  }
  while (request.args.size() < info->mostArgs) {
    const std::string_view word = peek_word(rest);
    if (word.empty()) break;
    request.args.emplace_back(word);
    take_word(rest, word);
  }
  return request;
}

Request parse_request(std::string_view line) { return take_request(line); }

Operation::Operation(Request request, const HubFacts& facts)
    : request_(std::move(request)), facts_(facts) {
  const CommandInfo* info = find_command(request_.command);
  if (info && request_.args.size() < info->leastArgs)
    error(kInvalidParameter);
  else
    step();
}

void Operation::finish(std::vector<std::string> values) {
  values_ = std::move(values);
  need_.reset();
  holdsLine_ = false;
}

void Operation::error(int code) {
  code_ = code;
  need_.reset();
  holdsLine_ = false;
}

void Operation::update(const HubFacts& facts) {
  // The client's own choices are this request's to change.
  const std::optional<bool> selected = facts_.selectedB;
  const bool vfoMode = facts_.vfoMode;
  facts_ = facts;
  facts_.selectedB = selected;
  facts_.vfoMode = vfoMode;
}

void Operation::answer(const std::vector<std::uint8_t>& bytes) {
  if (done()) return;
  answers_.push_back(bytes);
  step();
}

void Operation::fail(int code) {
  if (done()) return;
  // No answer to the power status's read: the radio is off, which is its reply.
  if (request_.command == Command::GetPowerstat && code == kTimedOut) return finish({"0"});
  error(code);
}

VfoTarget Operation::named() const {
  VfoTarget vfo = request_.vfo.value_or(VfoTarget::Current);
  if (request_.command == Command::GetVfoInfo && !request_.args.empty())
    vfo = vfo_word(request_.args.back()).value_or(vfo);
  return vfo;
}

std::optional<bool> Operation::target() const {
  if (!facts_.vfos.onB) return std::nullopt;
  // The radio transmits split on the VFO it is not on, whichever the client chose meanwhile.
  if (on_other_vfo(request_.command)) return !*facts_.vfos.onB;
  const bool own = facts_.selectedB.value_or(*facts_.vfos.onB);
  switch (named()) {
    case VfoTarget::A:
      return false;
    case VfoTarget::B:
      return true;
    case VfoTarget::Other:
      return !own;
    case VfoTarget::Current:
      break;
  }
  return own;
}

void Operation::plan(std::optional<bool> b, const std::vector<CatFrame>& sets, bool reads) {
  const CatFrame toggle = command_frame(kOpToggleVfo);
  const CatFrame read = command_frame(kOpReadFrequency);
  std::vector<CatFrame> frames;
  planFrom_ = answers_.size();
  if (!b || b == facts_.vfos.onB) {
    frames = sets;
    if (reads) {
      planRead_ = frames.size();
      frames.push_back(read);
    }
  } else if (sets.empty() && facts_.vfos.known[*b]) {
    planKnown_ = facts_.vfos.known[*b];
  } else {
    // Also after a set: what the VFO holds then is what the hub knows of it from now on.
    if (sets.empty()) learning_ = b;
    frames.push_back(toggle);
    frames.insert(frames.end(), sets.begin(), sets.end());
    planRead_ = frames.size();
    frames.push_back(read);
    frames.push_back(toggle);
  }
  plan_ = std::move(frames);
}

bool Operation::stepPlan() {
  const std::size_t at = answers_.size() - planFrom_;
  if (at >= plan_->size()) return false;
  holdsLine_ = plan_->front().opcode() == kOpToggleVfo;  // until the request is done
  need_ = (*plan_)[at];
  return true;
}

bool Operation::togglesBack() const {
  return plan_ && plan_->size() > 2 && plan_->front().opcode() == kOpToggleVfo &&
         plan_->back().opcode() == kOpToggleVfo;
}

bool Operation::learnt(const HubFacts& facts) {
  if (!learning_ || answers_.size() != planFrom_ || !facts.vfos.known[*learning_]) return false;
  update(facts);
  planKnown_ = facts.vfos.known[*learning_];
  planRead_.reset();
  learning_.reset();
  plan_->clear();
  holdsLine_ = false;
  step();
  return true;
}

std::optional<FrequencyAnswer> Operation::planned() const {
  if (planKnown_) return planKnown_;
  if (!planRead_) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = answers_[planFrom_ + *planRead_];
  if (bytes.size() != 5) return std::nullopt;
  FrequencyAnswer answer{};
  std::copy(bytes.begin(), bytes.end(), answer.begin());
  return answer;
}

// Works out the next frame from the answers so far, or the reply.
void Operation::step() {
  const std::size_t stage = answers_.size();
  const RadioModel model = facts_.model;
  const EepromBit vfo = eeprom_vfo(model);
  const CatFrame readVfo = eeprom_read_frame(eeprom_read_address(vfo.address));
  const CatFrame readSplit = eeprom_read_frame(eeprom_read_address(eeprom_split(model).address));
  const std::vector<std::string>& args = request_.args;
  auto need = [this](const CatFrame& frame) { need_ = frame; };

  // The requests on one VFO: the current one learnt first, then their frames as planned.
  auto onVfo = [&](const std::vector<CatFrame>& sets, bool reads) -> bool {
    if (!plan_ && !facts_.selectedB && named() == VfoTarget::Current &&
        !on_other_vfo(request_.command)) {
      plan(std::nullopt, sets, reads);  // the current VFO, whichever it is
    } else if (!plan_) {
      if (!facts_.vfos.onB && stage == 0) {
        need(readVfo);
        return true;
      }
      if (!facts_.vfos.onB) facts_.vfos.onB = eeprom_bit_set(vfo, two(answers_[0]));
      plan(*target(), sets, reads);
    }
    return stepPlan();
  };
  // The frequency and mode a read on a VFO gave, or an error.
  auto value = [&]() -> std::optional<FrequencyAndMode> {
    const auto answer = planned();
    const auto decoded = answer ? decode_frequency_and_mode(*answer) : std::nullopt;
    if (!decoded || rigctl_mode_name(decoded->mode).empty()) error(kProtocolError);
    return decoded;
  };
  auto hz = [](const FrequencyAndMode& v) { return std::to_string(std::uint64_t{v.steps} * 10); };
  auto mode = [](const FrequencyAndMode& v) { return std::string(rigctl_mode_name(v.mode)); };

  switch (request_.command) {
    case Command::GetFreq:
    case Command::GetMode:
    case Command::GetSplitFreq:
    case Command::GetSplitMode:
    case Command::GetSplitFreqMode: {
      if (onVfo({}, true)) return;
      const auto v = value();
      if (!v) return;
      switch (request_.command) {
        case Command::GetFreq:
        case Command::GetSplitFreq:
          return finish({hz(*v)});
        case Command::GetMode:
        case Command::GetSplitMode:
          return finish({mode(*v), "0"});
        default:
          return finish({hz(*v), mode(*v), "0"});
      }
    }
    case Command::GetVfoInfo: {
      if (!request_.args.empty() && !vfo_word(request_.args.back()))
        return error(kInvalidParameter);
      if (onVfo({}, true)) return;
      const std::size_t splitAt = planFrom_ + plan_->size();
      if (stage == splitAt) return need(readSplit);
      const auto v = value();
      if (!v) return;
      const bool split = eeprom_bit_set(eeprom_split(model), two(answers_[splitAt]));
      return finish({hz(*v), mode(*v), "0", split ? "1" : "0", "0"});
    }
    case Command::SetFreq:
    case Command::SetSplitFreq: {
      const auto steps = frequency_steps(model, args[0]);
      if (!steps) return error(kInvalidParameter);
      if (onVfo({frequency_frame(*steps)}, false)) return;
      return finish({});
    }
    case Command::SetMode:
    case Command::SetSplitMode: {
      const auto code = rigctl_mode_code(args[0]);
      if (!code || (args.size() > 1 && !whole_number(args[1]))) return error(kInvalidParameter);
      if (onVfo({command_frame(kOpSetMode, *code)}, false)) return;
      return finish({});
    }
    case Command::SetSplitFreqMode: {
      const auto steps = frequency_steps(model, args[0]);
      const auto code = rigctl_mode_code(args[1]);
      if (!steps || !code || (args.size() > 2 && !whole_number(args[2])))
        return error(kInvalidParameter);
      if (onVfo({frequency_frame(*steps), command_frame(kOpSetMode, *code)}, false)) return;
      return finish({});
    }
    case Command::GetVfo:
      if (facts_.selectedB) return finish({*facts_.selectedB ? "VFOB" : "VFOA"});
      if (stage == 0) return need(readVfo);
      return finish({eeprom_bit_set(vfo, two(answers_[0])) ? "VFOB" : "VFOA"});
    case Command::GetPtt:
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      return finish({decode_tx_status(two(answers_[0])[0]).transmitting ? "1" : "0"});
    case Command::GetDcd:
      // Carrier detected: the squelch is open.
      if (stage == 0) return need(command_frame(kOpReadRxStatus));
      return finish({decode_rx_status(two(answers_[0])[0]).squelchClosed ? "0" : "1"});
    case Command::GetLevel:
      if (args[0] != "STRENGTH") return error(kInvalidParameter);
      if (stage == 0) return need(command_frame(kOpReadRxStatus));
      return finish({std::to_string(strength_db(decode_rx_status(two(answers_[0])[0]).sMeter))});
    case Command::GetSplit: {
      // Split while transmitting is in the TX status; while receiving, in the EEPROM. The TX VFO
      // is the other one when split is on.
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      const TxStatus tx = decode_tx_status(two(answers_[0])[0]);
      if (!tx.transmitting && stage == 1) return need(readSplit);
      const bool split =
          tx.transmitting ? tx.split : eeprom_bit_set(eeprom_split(model), two(answers_[1]));
      const std::size_t vfoAt = tx.transmitting ? 1 : 2;
      if (stage == vfoAt) return need(readVfo);
      const bool onB = eeprom_bit_set(vfo, two(answers_[vfoAt]));
      return finish({split ? "1" : "0", (onB != split) ? "VFOB" : "VFOA"});
    }
    case Command::GetPowerstat:
      // A radio that answers is on: while the hub takes it for silent or off, a read asks it.
      if (facts_.radioSilent && stage == 0) return need(command_frame(kOpReadTxStatus));
      return finish({"1"});
    case Command::GetLockMode:
      return finish({"0"});  // the hub locks nobody out
    case Command::SetPowerstat: {
      // 0 off, 1 on; the daemon's standby (2) and operate (3) are on for these radios.
      const auto power = whole_number(args[0]);
      if (!power || *power < 0 || *power > 3) return error(kInvalidParameter);
      if (*power == 0) return stage == 0 ? need(command_frame(kOpPowerOff)) : finish({});
      holdsLine_ = true;  // the wake-up bytes and the power-on frame go out together
      if (stage == 0) return need(kWakeUpFrame);
      if (stage == 1) return need(command_frame(kOpPowerOn));
      return finish({});
    }
    case Command::SetPtt: {
      const auto ptt = whole_number(args[0]);
      if (!ptt || *ptt < 0 || *ptt > 3) return error(kInvalidParameter);  // 2, 3: mic, data
      // Transmitting on the VFO the client chose: the radio goes there first.
      const bool moves =
          *ptt != 0 && facts_.selectedB && facts_.vfos.onB && *facts_.selectedB != *facts_.vfos.onB;
      if (!plan_) {
        std::vector<CatFrame> frames;
        if (moves) frames.push_back(command_frame(kOpToggleVfo));
        frames.push_back(command_frame(*ptt == 0 ? kOpPttOff : kOpPttOn));
        planFrom_ = stage;
        plan_ = std::move(frames);
      }
      if (stepPlan()) return;
      return finish({});
    }
    case Command::SetSplit: {
      if (stage > 0) return finish({});
      const auto split = whole_number(args[0]);
      if (!split || *split < 0 || *split > 1) return error(kInvalidParameter);
      // The TX VFO: on these radios always the other one; a number is a VFO's code.
      if (args.size() > 1 && !vfo_word(args[1]) && !whole_number(args[1]))
        return error(kInvalidParameter);
      return need(command_frame(*split ? kOpSplitOn : kOpSplitOff));
    }
    case Command::SetVfo: {
      // Only chosen: the radio stays where it is while the client reads, and goes there when
      // the client leaves it chosen.
      const auto word = vfo_word(args[0]);
      if (!word || *word == VfoTarget::Other) return error(kInvalidParameter);
      if (*word == VfoTarget::Current) return finish({});
      if (!facts_.vfos.onB && stage == 0) return need(readVfo);
      facts_.selectedB = *word == VfoTarget::B;
      return finish({});
    }
    case Command::SetVfoOpt: {
      const auto on = whole_number(args[0]);
      if (!on || *on < 0 || *on > 1) return error(kInvalidParameter);
      facts_.vfoMode = *on == 1;
      return finish({});
    }
    case Command::ChkVfo:
    case Command::DumpState:
    case Command::DumpCaps:
    case Command::Quit:
      return finish({});
    case Command::Unknown:
      return error(kNotImplemented);
  }
}

std::string Operation::reply() const {
  if (!done()) return {};
  const Request& r = request_;
  const char sep = r.extended ? r.separator : '\n';
  const std::string result = "RPRT " + std::to_string(-code_) + "\n";
  if (r.command == Command::Unknown) return result;
  if (r.command == Command::Quit) return "RPRT 0\n";
  if (r.command == Command::ChkVfo) {
    const std::string value = facts_.vfoMode ? "1" : "0";
    return (r.extended ? "ChkVFO: " : "") + value + "\n";
  }

  std::string out;
  if (r.extended) {
    out = std::string(r.name) + ":";
    if (!r.vfoWord.empty()) out += " " + r.vfoWord;
    for (const std::string& arg : r.args) out += " " + arg;
    out += sep;
  }
  if (code_ != 0) return out + result;
  if (r.command == Command::DumpState) {
    out += dump_state(facts_.model);
    if (!r.extended) return out;
  } else if (r.command == Command::DumpCaps) {
    out += dump_caps(facts_.model);  // then RPRT, in both forms, as the daemon does
  } else if (is_get(r.command)) {
    const CommandInfo* info = find_command(r.command);
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (r.extended && i < info->labels.size() && !info->labels[i].empty())
        out += std::string(info->labels[i]) + ": ";
      out += values_[i] + sep;
    }
    if (!r.extended) return out;
  }
  return out + result;
}

std::string dump_state(RadioModel model) {
  constexpr unsigned long long kAm = 0x1, kCw = 0x2, kUsb = 0x4, kLsb = 0x8, kFm = 0x20,
                               kWfm = 0x40, kCwr = 0x80, kPktUsb = 0x800, kPktFm = 0x1000;
  constexpr unsigned long long kRx = kAm | kCw | kUsb | kLsb | kFm | kCwr | kPktUsb | kPktFm;
  constexpr unsigned long long kTx = kRx & ~kAm;  // AM transmits at a quarter of the power
  constexpr unsigned kVfos = 0x3;                 // A and B
  constexpr unsigned long long kStrength = 1ull << 30;

  std::string out;
  char line[160];
  auto range = [&](const FrequencyRange& r, unsigned long long modes, int low, int high) {
    std::snprintf(line, sizeof line, "%.6f %.6f 0x%llx %d %d 0x%x 0x0\n",
                  static_cast<double>(r.lowHz), static_cast<double>(r.highHz), modes, low, high,
                  kVfos);
    out += line;
  };
  const ModelInfo& info = model_info(model);
  out += "1\n";
  out += std::to_string(info.hamlibModel) + "\n";
  out += "0\n";
  for (const ReceiveRange& r : info.receive) range(r.range, r.wideFmOnly ? kWfm : kRx, -1, -1);
  out += "0 0 0 0 0 0 0\n";
  // Transmit, power in mW from a tenth to full, then AM at a quarter of that.
  for (const TransmitBand& band : info.transmit) {
    const auto full = static_cast<int>(info.power.mw(band.power));
    range(band.range, kTx, full / 10, full);
    range(band.range, kAm, full / 40, full / 4);
  }
  out += "0 0 0 0 0 0 0\n";

  // Tuning steps, filters (any width for every mode), each list ended by "0 0".
  std::snprintf(line, sizeof line, "0x%llx 10\n0x%llx 100\n0x%llx 100\n0x%llx 1000\n0 0\n",
                kCw | kUsb | kLsb | kCwr | kPktUsb, kCw | kUsb | kLsb | kCwr | kPktUsb,
                kAm | kFm | kWfm | kPktFm, kAm | kFm | kWfm | kPktFm);
  out += line;
  std::snprintf(line, sizeof line, "0x%llx 0\n0 0\n", kRx | kWfm);
  out += line;
  // Max RIT, XIT, IF shift, announces; no preamp, no attenuator.
  out += "9990\n0\n0\n0\n\n\n";
  // get_func, set_func, get_level (STRENGTH only), set_level, get_parm, set_parm.
  std::snprintf(line, sizeof line, "0x0\n0x0\n0x%llx\n0x0\n0x0\n0x0\n", kStrength);
  out += line;
  // No VFO is targetable: a client reads the other VFO by choosing it, which the hub answers
  // from what it knows without touching the radio. PTT over CAT.
  out +=
      "vfo_ops=0x0\nptt_type=0x1\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\n"
      "has_set_freq=1\nhas_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\n"
      "has_mW2power=0\ndone\n";
  return out;
}

std::string dump_caps(RadioModel model) {
  std::string modes;
  for (const ModeName& mode : kRigctlModes) modes += std::string(mode.name) + " ";
  const ModelInfo& info = model_info(model);
  std::string out = "Caps dump for model: " + std::to_string(info.hamlibModel) + "\n";
  out += "Model name:\t" + std::string(info.name) + "\n";
  out +=
      "Rig type:\tTransceiver\nPTT type:\tRig capable\nDCD type:\tRig capable\n"
      "Port type:\tNetwork link\nHas targetable VFO: N\n";
  out += "Mode list: " + modes + "\nVFO list: VFOA VFOB \n";
  // What this hub answers, in the daemon's order.
  const std::pair<std::string_view, bool> can[] = {
      {"set Frequency", true},  {"get Frequency", true},  {"set Mode", true},
      {"get Mode", true},       {"set VFO", true},        {"get VFO", true},
      {"set PTT", true},        {"get PTT", true},        {"get DCD", true},
      {"set Split Freq", true}, {"get Split Freq", true}, {"set Split Mode", true},
      {"get Split Mode", true}, {"set Split VFO", true},  {"get Split VFO", true},
      {"set Power Stat", true}, {"get Power Stat", true}, {"set Level", false},
      {"get Level", true},      {"send Morse", false},    {"send Voice", false},
  };
  for (const auto& [what, yes] : can)
    out += "Can " + std::string(what) + ":\t" + (yes ? "Y" : "N") + "\n";
  out += "Overall backend warnings: 0\n";
  return out;
}

}  // namespace catdeck::hub
