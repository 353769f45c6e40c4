#include "tools/hub/rigctl/rigctl.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/number.hpp"
#include "text/trace.hpp"
#include "tools/hub/http/http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace catdeck::hub {
namespace {

// The daemon's error code for a failure, as `RPRT -N`.
int error_code(Failure failure) {
  switch (failure) {
    case Failure::InvalidValue:
      return 1;  // invalid parameter
    case Failure::NotSupported:
      return 4;  // not implemented
    case Failure::TimedOut:
      return 5;
    case Failure::PortGone:
      return 6;  // I/O error
    case Failure::Unreadable:
      return 8;  // protocol error
  }
  return 8;
}

// The daemon's code for a request it had no memory left for.
constexpr int kOutOfMemory = 3;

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

std::optional<long> whole_number(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return std::nullopt;
  return value;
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

RigctlSession::RigctlSession(std::string name, RadioModel model, std::size_t maxLine)
    : name_(std::move(name)), model_(model), maxLine_(maxLine) {}

std::vector<std::string> RigctlSession::receive(std::string_view bytes) {
  std::vector<std::string> refused;
  if (quit_ || endedByHub_ || refused_) return refused;
  for (const char c : bytes) {
    if (c == '\n') {
      if (auto refusal = endLine()) {
        refused.push_back(std::move(*refusal));
        break;
      }
    } else if (discarding_) {
      continue;
    } else if (c == '\0') {
      // No command has a NUL in it: whatever follows it would be read as something else.
      refused.emplace_back("line with a NUL byte refused");
      line_.clear();
      discarding_ = true;
    } else {
      line_ += c;
      if (line_.size() > maxLine_) {
        refused.push_back("line over " + std::to_string(maxLine_) + " bytes dropped");
        line_.clear();
        discarding_ = true;
      }
    }
  }
  return refused;
}

void RigctlSession::inputEnded() {
  if (ended_) return;
  // A last line without its line end is a line all the same.
  if (!refused_ && (!line_.empty() || discarding_)) endLine();
  ended_ = true;
}

std::optional<std::string> RigctlSession::endLine() {
  if (trace_on() && !discarding_ && !blank(line_)) {
    std::string_view shown = line_;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ')) shown.remove_suffix(1);
    trace(name_ + ": " + std::string(shown));
  }
  // Lines are looked at as they come, before the hub carries out any of them, until one begins
  // with a command this face knows: up to there a line of HTTP (a request line, or a header
  // line, which a browser sends before any body) ends the connection. Blank lines, lines
  // refused whole and unknown commands (answered RPRT -4, they change nothing) come before a
  // command as well. After one, a client of the daemon is talking: its lines are its commands.
  if (!commandSeen_ && !discarding_) {
    const bool requestLine = request_line_shaped(line_);
    if (requestLine || header_line_shaped(line_)) {
      refused_ = true;
      lines_.clear();
      pendingBytes_ = 0;
      line_.clear();
      rest_.clear();
      reply_.clear();
      return std::string(requestLine ? "an HTTP request" : "an HTTP header line") +
             ", which no rig daemon client sends (a web page's, through a browser?): closed, "
             "nothing of it carried out";
    }
    std::string_view rest = line_;
    commandSeen_ = take_request(rest).command != Command::Unknown;
  }
  pendingBytes_ += line_.size() + 1;
  if (discarding_)
    lines_.push_back(std::nullopt);
  else
    lines_.push_back(std::move(line_));
  line_.clear();
  discarding_ = false;
  return std::nullopt;
}

std::optional<RadioRequest> RigctlSession::next() {
  while (!quit_ && !endedByHub_ && !refused_ && !asked_) {
    if (blank(rest_)) {
      rest_.clear();
      ready_ += reply_;
      reply_.clear();
      if (lines_.empty()) break;
      std::optional<std::string> line = std::move(lines_.front());
      lines_.pop_front();
      pendingBytes_ -= std::min(pendingBytes_, (line ? line->size() : 0) + 1);
      if (line)
        rest_ = std::move(*line);
      else
        reply_ = "RPRT -" + std::to_string(error_code(Failure::InvalidValue)) + "\n";
      continue;
    }
    std::string_view rest = rest_;
    request_ = take_request(rest);
    rest_.erase(0, rest_.size() - rest.size());
    asked_ = typed(request_);
    if (asked_) return asked_;
    if (quit_) {
      ready_ += reply_;
      reply_.clear();
    }
  }
  return std::nullopt;
}

std::optional<RadioRequest> RigctlSession::typed(const Request& r) {
  // Answered here: the reply goes with the line's others.
  auto answer = [&](std::optional<Failure> failure,
                    std::vector<std::string> values = {}) -> std::optional<RadioRequest> {
    reply_ += replyText(r, failure, values);
    return std::nullopt;
  };
  const CommandInfo* info = find_command(r.command);
  if (info && r.args.size() < info->leastArgs) return answer(Failure::InvalidValue);
  const std::vector<std::string>& args = r.args;
  // The VFO of the frequency and mode requests.
  const VfoTarget vfo =
      on_other_vfo(r.command) ? VfoTarget::Split : r.vfo.value_or(VfoTarget::Current);
  // The numbers the daemon's clients send, from 0 to `most`.
  auto number = [](const std::string& text, long most) -> std::optional<long> {
    const auto value = whole_number(text);
    if (!value || *value < 0 || *value > most) return std::nullopt;
    return value;
  };
  // The passband, when given, is a number; the radio's own is kept.
  auto passband = [&](std::size_t at) { return args.size() <= at || whole_number(args[at]); };

  switch (r.command) {
    case Command::GetFreq:
    case Command::GetSplitFreq:
      return RadioRequest{.action = Action::GetFrequency, .vfo = vfo};
    case Command::GetMode:
    case Command::GetSplitMode:
    case Command::GetSplitFreqMode:
      return RadioRequest{.action = Action::GetFrequencyMode, .vfo = vfo};
    case Command::GetVfoInfo: {
      // The VFO as its argument; a client naming VFOs puts its own word first.
      VfoTarget of = vfo;
      if (!args.empty()) {
        const auto word = vfo_word(args.back());
        if (!word) return answer(Failure::InvalidValue);
        of = *word;
      }
      return RadioRequest{.action = Action::GetFrequencyModeSplit, .vfo = of};
    }
    case Command::SetFreq:
    case Command::SetSplitFreq: {
      const auto hz = decimal_number(args[0]);
      if (!hz) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetFrequency, .vfo = vfo, .hz = *hz};
    }
    case Command::SetMode:
    case Command::SetSplitMode: {
      const auto code = rigctl_mode_code(args[0]);
      if (!code || !passband(1)) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetMode, .vfo = vfo, .mode = *code};
    }
    case Command::SetSplitFreqMode: {
      const auto hz = decimal_number(args[0]);
      const auto code = rigctl_mode_code(args[1]);
      if (!hz || !code || !passband(2)) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetFrequencyMode, .vfo = vfo, .hz = *hz, .mode = *code};
    }
    case Command::GetVfo:
      return RadioRequest{.action = Action::GetVfo};
    case Command::SetVfo: {
      const auto word = vfo_word(args[0]);
      if (!word) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::ChooseVfo, .vfo = *word};
    }
    case Command::GetSplit:
      return RadioRequest{.action = Action::GetSplit};
    case Command::SetSplit: {
      const auto split = number(args[0], 1);
      // The TX VFO: on these radios always the other one; a number is a VFO's code.
      if (!split || (args.size() > 1 && !vfo_word(args[1]) && !whole_number(args[1])))
        return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetSplit, .on = *split == 1};
    }
    case Command::GetPtt:
      return RadioRequest{.action = Action::GetPtt};
    case Command::SetPtt: {
      const auto ptt = number(args[0], 3);  // 2, 3: keyed for the microphone, for data
      if (!ptt) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetPtt, .on = *ptt != 0};
    }
    case Command::GetDcd:
      return RadioRequest{.action = Action::GetDcd};
    case Command::GetLevel:
      if (args[0] != "STRENGTH") return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::GetStrength};
    case Command::GetPowerstat:
      return RadioRequest{.action = Action::GetPowerStatus};
    case Command::SetPowerstat: {
      // 0 off, 1 on; the daemon's standby (2) and operate (3) are on for these radios.
      const auto power = number(args[0], 3);
      if (!power) return answer(Failure::InvalidValue);
      return RadioRequest{.action = Action::SetPowerStatus, .on = *power != 0};
    }
    case Command::GetLockMode:
      return answer(std::nullopt, {"0"});  // the hub locks nobody out
    case Command::SetVfoOpt: {
      const auto on = number(args[0], 1);
      if (!on) return answer(Failure::InvalidValue);
      vfoMode_ = *on == 1;
      return answer(std::nullopt);
    }
    case Command::ChkVfo:
    case Command::DumpState:
    case Command::DumpCaps:
      return answer(std::nullopt);
    case Command::Quit:
      quit_ = true;
      return answer(std::nullopt);
    case Command::Unknown:
      return answer(Failure::NotSupported);
  }
  return answer(Failure::NotSupported);
}

void RigctlSession::complete(const RadioOutcome& outcome) {
  const Request& r = request_;
  const Action action = asked_->action;
  asked_.reset();
  const RadioResult& v = outcome.result;
  const std::string hz = std::to_string(v.hz);
  const std::string mode(rigctl_mode_name(v.mode));
  if (outcome.failure) {
    reply_ += replyText(r, outcome.failure, {});
    return;
  }
  // A VFO read whose mode Hamlib has no name for cannot be read, whichever value was asked.
  if ((action == Action::GetFrequencyMode || action == Action::GetFrequency ||
       action == Action::GetFrequencyModeSplit) &&
      mode.empty()) {
    reply_ += replyText(r, Failure::Unreadable, {});
    return;
  }
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  auto vfo = [](Vfo which) { return std::string(which == Vfo::B ? "VFOB" : "VFOA"); };
  std::vector<std::string> values;
  switch (r.command) {
    case Command::GetFreq:
    case Command::GetSplitFreq:
      values = {hz};
      break;
    case Command::GetMode:
    case Command::GetSplitMode:
      values = {mode, "0"};
      break;
    case Command::GetSplitFreqMode:
      values = {hz, mode, "0"};
      break;
    case Command::GetVfoInfo:
      values = {hz, mode, "0", flag(v.split), "0"};
      break;
    case Command::GetVfo:
      values = {vfo(v.vfo)};
      break;
    case Command::GetSplit:
      values = {flag(v.split), vfo(v.txVfo)};
      break;
    case Command::GetPtt:
      values = {flag(v.ptt)};
      break;
    case Command::GetDcd:
      values = {flag(v.squelchOpen)};  // a carrier: the squelch is open
      break;
    case Command::GetLevel:
      values = {std::to_string(strength_db(v.sMeter))};
      break;
    case Command::GetPowerstat:
      values = {flag(v.powerOn)};
      break;
    default:
      break;  // a set: RPRT 0
  }
  reply_ += replyText(r, std::nullopt, values);
}

void RigctlSession::end(Ending) {
  if (quit_ || endedByHub_ || refused_) return;
  // The line under way is answered with one last line: the hub could not keep its input.
  ready_ += "RPRT -" + std::to_string(kOutOfMemory) + "\n";
  endedByHub_ = true;
  asked_.reset();
  lines_.clear();
  pendingBytes_ = 0;
  line_.clear();
  rest_.clear();
  reply_.clear();
}

std::string RigctlSession::takeReply() { return std::exchange(ready_, {}); }

bool RigctlSession::finished() const {
  return quit_ || endedByHub_ || refused_ || (ended_ && !asked_ && lines_.empty() && blank(rest_));
}

std::string RigctlSession::replyText(const Request& r, std::optional<Failure> failure,
                                     const std::vector<std::string>& values) const {
  const char sep = r.extended ? r.separator : '\n';
  const std::string result = "RPRT " + std::to_string(failure ? -error_code(*failure) : 0) + "\n";
  if (r.command == Command::Unknown) return result;
  if (r.command == Command::Quit) return "RPRT 0\n";
  if (r.command == Command::ChkVfo) {
    const std::string value = vfoMode_ ? "1" : "0";
    return (r.extended ? "ChkVFO: " : "") + value + "\n";
  }

  std::string out;
  if (r.extended) {
    out = std::string(r.name) + ":";
    if (!r.vfoWord.empty()) out += " " + r.vfoWord;
    for (const std::string& arg : r.args) out += " " + arg;
    out += sep;
  }
  if (failure) return out + result;
  if (r.command == Command::DumpState) {
    out += dump_state(model_);
    if (!r.extended) return out;
  } else if (r.command == Command::DumpCaps) {
    out += dump_caps(model_);  // then RPRT, in both forms, as the daemon does
  } else if (is_get(r.command)) {
    const CommandInfo* info = find_command(r.command);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (r.extended && i < info->labels.size() && !info->labels[i].empty())
        out += std::string(info->labels[i]) + ": ";
      out += values[i] + sep;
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
