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
#include <span>
#include <utility>
#include <variant>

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
    case Failure::NotAvailable:
      return 11;  // not available
  }
  return 8;
}

// The daemon's code for a request it had no memory left for.
constexpr int kOutOfMemory = 3;

struct ModeName {
  std::string_view name;
  std::uint8_t code;
  bool reads;  // the name the radio's code reads as; the others only set
};

// Hamlib's mode names, which the daemon's clients send and read ("CWR", where the radio shows
// "CW-R").
constexpr std::array<ModeName, 12> kRigctlModes = {{
    {"LSB", kModeLsb, true},
    {"USB", kModeUsb, true},
    {"CW", kModeCw, true},
    {"CWR", kModeCwReverse, true},
    {"AM", kModeAm, true},
    {"WFM", kModeWfm, true},
    {"FM", kModeFm, true},
    // The radio's DIG mode is whichever sub-mode its menu holds; digital-mode programs ask for
    // it as packet on the upper sideband. A read names the sub-mode (rigctl_digital_name).
    {"PKTUSB", kModeDig, true},
    {"PKTLSB", kModeDig, false},
    {"RTTY", kModeDig, false},
    {"RTTYR", kModeDig, false},
    {"PKTFM", kModePkt, true},
}};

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

// The numbers the daemon's clients send, from 0 to `most`.
std::optional<long> number(const std::string& text, long most) {
  const auto value = whole_number(text);
  if (!value || *value < 0 || *value > most) return std::nullopt;
  return value;
}

// The command table. A row binds a command's letter and long name to the words it takes, the
// layout of its reply and the labels of its values, and its handlers: one that reads the
// request's arguments into a typed request for the radio (radio_request.hpp) or answers it here,
// and one that reads the typed request's result into the reply's values.

// What a handler is given of a request.
struct Call {
  std::span<const std::string> args;  // its arguments, after the VFO word and the row's selector
  VfoTarget vfo;                      // the VFO it works on (the row's OnVfo)
  bool extended;                      // the reply's form
  RigctlConnection& connection;
};

// An answer: a failure, or the values (one a line, labelled in the extended form) and then lines
// of its own (`\dump_state`'s).
struct Answer {
  std::optional<Failure> failure = {};
  std::vector<std::string> values = {};
  std::string text = {};
};

// What a handler makes of a request: a typed request for the radio, or the answer given here.
using Handled = std::variant<RadioRequest, Answer>;

// The VFO word a client may put after a command's name, and the VFO the request works on.
enum class OnVfo {
  None,   // no word follows: the command is about no VFO, or takes one as its argument
  Named,  // the word's VFO, else the client's own
  // The one split transmits on, whatever the word: on these radios the one the radio is not on.
  Split,
};

// How a reply is laid out after the extended form's header line.
enum class Reply {
  Status,  // what the answer holds, then RPRT (a set's reply, `\dump_caps`)
  Values,  // the values; RPRT only in the extended form, or for a failure (a read's reply)
  Own,     // the answer's text alone, without the header (`\chk_vfo`'s value, `q`'s RPRT 0)
};

}  // namespace

struct RigctlCommand {
  unsigned char letter;       // 0: only the long form
  std::string_view name;      // the long form's, and the extended reply's header
  std::string_view selector;  // the first argument, where it picks this row among its name's
  std::size_t leastArgs;      // words after the name and the VFO word, the selector included
  std::size_t mostArgs;
  OnVfo vfo;
  Reply reply;
  Handled (*handle)(const Call& call);
  // The answer from its typed request's result; none: `RPRT 0` (a set's).
  Answer (*answer)(const RadioResult& result) = nullptr;
  std::array<std::string_view, 5> labels = {};  // of the values, in the extended form
};

namespace {

// Handlers that read the request's arguments.

// A request with no value: a read of the radio as it is.
template <Action action>
Handled plain(const Call&) {
  return RadioRequest{.action = action};
}

// A read of the request's VFO.
template <Action action>
Handled of_vfo(const Call& call) {
  return RadioRequest{.action = action, .vfo = call.vfo};
}

// A read of the request's VFO whose reply names the mode: DIG by its sub-mode.
template <Action action>
Handled mode_of_vfo(const Call& call) {
  return RadioRequest{.action = action, .vfo = call.vfo, .digitalMode = true};
}

// A switch from a number 0 to `most`: 0 is off, any other on.
template <Action action, long most>
Handled switched(const Call& call) {
  const auto value = number(call.args[0], most);
  if (!value) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = action, .on = *value != 0};
}

// The passband, when given, is a number; the radio's own is kept.
bool passband(const Call& call, std::size_t at) {
  return call.args.size() <= at || whole_number(call.args[at]);
}

Handled set_frequency(const Call& call) {
  const auto hz = decimal_number(call.args[0]);
  if (!hz) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetFrequency, .vfo = call.vfo, .hz = *hz};
}

Handled set_mode(const Call& call) {
  const auto code = rigctl_mode_code(call.args[0]);
  if (!code || !passband(call, 1)) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetMode, .vfo = call.vfo, .mode = *code};
}

Handled set_frequency_mode(const Call& call) {
  const auto hz = decimal_number(call.args[0]);
  const auto code = rigctl_mode_code(call.args[1]);
  if (!hz || !code || !passband(call, 2)) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{
      .action = Action::SetFrequencyMode, .vfo = call.vfo, .hz = *hz, .mode = *code};
}

// The VFO as its argument; a client naming VFOs puts its own word first.
Handled vfo_info(const Call& call) {
  VfoTarget of = call.vfo;
  if (!call.args.empty()) {
    const auto word = vfo_word(call.args.back());
    if (!word) return Answer{.failure = Failure::InvalidValue};
    of = *word;
  }
  return RadioRequest{.action = Action::GetFrequencyModeSplit, .vfo = of};
}

Handled choose_vfo(const Call& call) {
  const auto word = vfo_word(call.args[0]);
  if (!word) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::ChooseVfo, .vfo = *word};
}

Handled set_split(const Call& call) {
  const auto split = number(call.args[0], 1);
  // The TX VFO: on these radios always the other one; a number is a VFO's code.
  if (!split || (call.args.size() > 1 && !vfo_word(call.args[1]) && !whole_number(call.args[1])))
    return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetSplit, .on = *split == 1};
}

// The clarifier's offset, in Hz either way.
Handled set_rit(const Call& call) {
  const auto hz = whole_number(call.args[0]);
  if (!hz) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetClarifierOffset, .hz = static_cast<double>(*hz)};
}

// `+` and `-`; any other word is simplex, as the daemon reads it.
Handled set_repeater_shift(const Call& call) {
  const std::string& word = call.args[0];
  const RepeaterShift shift = word == "+"   ? RepeaterShift::Plus
                              : word == "-" ? RepeaterShift::Minus
                                            : RepeaterShift::Simplex;
  return RadioRequest{.action = Action::SetRepeaterShift, .shift = shift};
}

Handled set_repeater_offset(const Call& call) {
  const auto hz = whole_number(call.args[0]);
  if (!hz) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetRepeaterOffset, .hz = static_cast<double>(*hz)};
}

// A tone or code, then the tone squelch `mode` when the model takes it: Hamlib's backends turn
// the encoder on with the tone (and with the code, on a model that has a DCS encoder alone), and
// the squelch with the squelch tone or code.
template <ToneMode mode>
Handled set_tone(const Call& call) {
  const auto tone = number(call.args[0], 9999);
  if (!tone) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{
      .action = Action::SetCtcssTone, .tone = static_cast<std::uint32_t>(*tone), .toneMode = mode};
}

template <ToneMode mode>
Handled set_code(const Call& call) {
  const auto code = number(call.args[0], 9999);
  if (!code) return Answer{.failure = Failure::InvalidValue};
  std::optional<ToneMode> then;
  if (takes_tone_mode(call.connection.model, mode)) then = mode;
  return RadioRequest{
      .action = Action::SetDcsCode, .code = static_cast<std::uint32_t>(*code), .toneMode = then};
}

// A function's switch: `mode` on, or the tone squelch off.
template <ToneMode mode>
Handled tone_function(const Call& call) {
  const auto on = whole_number(call.args[0]);
  if (!on) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetToneMode, .toneMode = *on != 0 ? mode : ToneMode::Off};
}

Handled clarifier_function(const Call& call) {
  const auto on = whole_number(call.args[0]);
  if (!on) return Answer{.failure = Failure::InvalidValue};
  return RadioRequest{.action = Action::SetClarifier, .on = *on != 0};
}

// Handlers that answer here.

Handled lock_mode(const Call&) {
  return Answer{.values = {"0"}};  // the hub locks nobody out
}

Handled set_vfo_opt(const Call& call) {
  const auto on = number(call.args[0], 1);
  if (!on) return Answer{.failure = Failure::InvalidValue};
  call.connection.vfoMode = *on == 1;
  return Answer{};
}

Handled chk_vfo(const Call& call) {
  return Answer{.text = std::string(call.extended ? "ChkVFO: " : "") +
                        (call.connection.vfoMode ? "1" : "0") + "\n"};
}

Handled state_dump(const Call& call) { return Answer{.text = dump_state(call.connection.model)}; }

Handled caps_dump(const Call& call) { return Answer{.text = dump_caps(call.connection.model)}; }

Handled quit(const Call& call) {
  call.connection.quit = true;
  return Answer{.text = "RPRT 0\n"};
}

// Answers from a typed request's result.

std::string flag(bool on) { return on ? "1" : "0"; }

// A flag of the result, as 0 or 1.
template <bool RadioResult::*field>
Answer flag_of(const RadioResult& result) {
  return {.values = {flag(result.*field)}};
}

// The values of a read of a VFO's frequency and mode, `values(hz, mode)`, its mode by Hamlib's
// name. A mode Hamlib has no name for makes the read unreadable, whichever of its values was asked.
template <typename Values>
Answer vfo_values(const RadioResult& result, Values values) {
  const std::string mode(result.digitalMode ? rigctl_digital_name(*result.digitalMode)
                                            : rigctl_mode_name(result.mode));
  if (mode.empty()) return {.failure = Failure::Unreadable};
  return {.values = values(std::to_string(result.hz), mode)};
}

using Strings = std::vector<std::string>;

Answer frequency(const RadioResult& result) {
  return vfo_values(result, [](const std::string& hz, const std::string&) { return Strings{hz}; });
}

Answer mode_passband(const RadioResult& result) {
  return vfo_values(result, [](const std::string&, const std::string& mode) {
    return Strings{mode, "0"};
  });
}

Answer frequency_mode_passband(const RadioResult& result) {
  return vfo_values(result, [](const std::string& hz, const std::string& mode) {
    return Strings{hz, mode, "0"};
  });
}

Answer vfo_info_values(const RadioResult& result) {
  return vfo_values(result, [&result](const std::string& hz, const std::string& mode) {
    return Strings{hz, mode, "0", flag(result.split), "0"};  // no satellite mode
  });
}

std::string vfo_name(Vfo vfo) { return vfo == Vfo::B ? "VFOB" : "VFOA"; }

Answer chosen_vfo(const RadioResult& result) { return {.values = {vfo_name(result.vfo)}}; }

Answer split_tx_vfo(const RadioResult& result) {
  return {.values = {flag(result.split), vfo_name(result.txVfo)}};
}

Answer strength(const RadioResult& result) {
  return {.values = {std::to_string(strength_db(result.sMeter))}};
}

Answer offset(const RadioResult& result) { return {.values = {std::to_string(result.offsetHz)}}; }

Answer repeater_shift(const RadioResult& result) {
  return {.values = {result.shift == RepeaterShift::Plus    ? "+"
                     : result.shift == RepeaterShift::Minus ? "-"
                                                            : "None"}};
}

Answer ctcss_tone(const RadioResult& result) { return {.values = {std::to_string(result.tone)}}; }

Answer dcs_code(const RadioResult& result) { return {.values = {std::to_string(result.code)}}; }

// The letter (0: none), long name, selector, least and most arguments, the VFO it works on, the
// reply's layout, the handlers and the labels of the values, as Hamlib's own table binds a letter,
// a name, a handler and its arguments' names in one row.
constexpr auto kCommands = std::to_array<RigctlCommand>({
    {'f', "get_freq", "", 0, 0, OnVfo::Named, Reply::Values, of_vfo<Action::GetFrequency>,
     frequency, "Frequency"},
    {'F', "set_freq", "", 1, 1, OnVfo::Named, Reply::Status, set_frequency},
    {'m', "get_mode", "", 0, 0, OnVfo::Named, Reply::Values, mode_of_vfo<Action::GetFrequencyMode>,
     mode_passband, "Mode", "Passband"},
    // The passband is the radio's own.
    {'M', "set_mode", "", 1, 2, OnVfo::Named, Reply::Status, set_mode},
    {'v', "get_vfo", "", 0, 0, OnVfo::None, Reply::Values, plain<Action::GetVfo>, chosen_vfo,
     "VFO"},
    {'V', "set_vfo", "", 1, 1, OnVfo::None, Reply::Status, choose_vfo},
    {'s', "get_split_vfo", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetSplit>,
     split_tx_vfo, "Split", "TX VFO"},
    {'S', "set_split_vfo", "", 1, 2, OnVfo::Named, Reply::Status, set_split},
    {'i', "get_split_freq", "", 0, 0, OnVfo::Split, Reply::Values, of_vfo<Action::GetFrequency>,
     frequency, "TX Frequency"},
    {'I', "set_split_freq", "", 1, 1, OnVfo::Split, Reply::Status, set_frequency},
    {'x', "get_split_mode", "", 0, 0, OnVfo::Split, Reply::Values,
     mode_of_vfo<Action::GetFrequencyMode>, mode_passband, "TX Mode", "TX Passband"},
    {'X', "set_split_mode", "", 1, 2, OnVfo::Split, Reply::Status, set_mode},
    {'k', "get_split_freq_mode", "", 0, 0, OnVfo::Split, Reply::Values,
     mode_of_vfo<Action::GetFrequencyMode>, frequency_mode_passband, "TX Frequency", "TX Mode",
     "TX Passband"},
    {'K', "set_split_freq_mode", "", 2, 3, OnVfo::Split, Reply::Status, set_frequency_mode},
    {'t', "get_ptt", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetPtt>,
     flag_of<&RadioResult::ptt>, "PTT"},
    // 2, 3: keyed for the microphone, for data.
    {'T', "set_ptt", "", 1, 1, OnVfo::Named, Reply::Status, switched<Action::SetPtt, 3>},
    // A carrier: the squelch is open.
    {0x8B, "get_dcd", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetDcd>,
     flag_of<&RadioResult::squelchOpen>, "DCD"},
    // The daemon labels no level value.
    {'l', "get_level", "STRENGTH", 1, 1, OnVfo::Named, Reply::Values, plain<Action::GetStrength>,
     strength},
    {0x88, "get_powerstat", "", 0, 0, OnVfo::None, Reply::Values, plain<Action::GetPowerStatus>,
     flag_of<&RadioResult::powerOn>, "Power Status"},
    // 0 off, 1 on; the daemon's standby (2) and operate (3) are on for these radios.
    {0x87, "set_powerstat", "", 1, 1, OnVfo::None, Reply::Status,
     switched<Action::SetPowerStatus, 3>},
    // The radio's settings it cannot report: a read answers what the hub last saw set.
    {'J', "set_rit", "", 1, 1, OnVfo::Named, Reply::Status, set_rit},
    {'j', "get_rit", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetClarifierOffset>,
     offset, "RIT"},
    {'U', "set_func", "RIT", 2, 2, OnVfo::Named, Reply::Status, clarifier_function},
    {'U', "set_func", "TONE", 2, 2, OnVfo::Named, Reply::Status,
     tone_function<ToneMode::CtcssEncoder>},
    {'U', "set_func", "TSQL", 2, 2, OnVfo::Named, Reply::Status, tone_function<ToneMode::Ctcss>},
    {'U', "set_func", "CSQL", 2, 2, OnVfo::Named, Reply::Status, tone_function<ToneMode::Dcs>},
    {'R', "set_rptr_shift", "", 1, 1, OnVfo::Named, Reply::Status, set_repeater_shift},
    {'r', "get_rptr_shift", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetRepeaterShift>,
     repeater_shift, "Rptr Shift"},
    {'O', "set_rptr_offs", "", 1, 1, OnVfo::Named, Reply::Status, set_repeater_offset},
    {'o', "get_rptr_offs", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetRepeaterOffset>,
     offset, "Rptr Offset"},
    {'C', "set_ctcss_tone", "", 1, 1, OnVfo::Named, Reply::Status,
     set_tone<ToneMode::CtcssEncoder>},
    {'c', "get_ctcss_tone", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetCtcssTone>,
     ctcss_tone, "CTCSS Tone"},
    {'D', "set_dcs_code", "", 1, 1, OnVfo::Named, Reply::Status, set_code<ToneMode::DcsEncoder>},
    {'d', "get_dcs_code", "", 0, 0, OnVfo::Named, Reply::Values, plain<Action::GetDcsCode>,
     dcs_code, "DCS Code"},
    {0x90, "set_ctcss_sql", "", 1, 1, OnVfo::Named, Reply::Status, set_tone<ToneMode::Ctcss>},
    {0x92, "set_dcs_sql", "", 1, 1, OnVfo::Named, Reply::Status, set_code<ToneMode::Dcs>},
    // Hamlib's client asks before it sets a mode, and sets none without a reply.
    {0, "get_lock_mode", "", 0, 0, OnVfo::None, Reply::Values, lock_mode, nullptr, "Locked"},
    // The VFO as its argument.
    {0xF3, "get_vfo_info", "", 0, 1, OnVfo::Named, Reply::Values, vfo_info, vfo_info_values, "Freq",
     "Mode", "Width", "Split", "SatMode"},
    {0xF0, "chk_vfo", "", 0, 0, OnVfo::None, Reply::Own, chk_vfo},
    {0, "set_vfo_opt", "", 1, 1, OnVfo::None, Reply::Status, set_vfo_opt},
    {0x8F, "dump_state", "", 0, 0, OnVfo::None, Reply::Values, state_dump},
    {'1', "dump_caps", "", 0, 0, OnVfo::None, Reply::Status, caps_dump},
    {'q', "quit", "", 0, 0, OnVfo::None, Reply::Own, quit},
    {'Q', "quit", "", 0, 0, OnVfo::None, Reply::Own, quit},
});

// Rows of one name are one command to the reader, told apart by their first argument: they take
// the same words, each has a selector, and no two the same. A letter is one name's.
constexpr bool rows_agree() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const RigctlCommand& a = kCommands[i];
    if (!a.selector.empty() && a.leastArgs == 0) return false;
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      const RigctlCommand& b = kCommands[j];
      if (a.letter != 0 && a.letter == b.letter && a.name != b.name) return false;
      if (a.name != b.name || (a.selector.empty() && b.selector.empty())) continue;
      if (a.selector.empty() || b.selector.empty() || a.selector == b.selector ||
          a.leastArgs != b.leastArgs || a.mostArgs != b.mostArgs || a.vfo != b.vfo)
        return false;
    }
  }
  return true;
}
static_assert(rows_agree());

// The row of a command's letter or long name; where rows of that name have selectors, the first.
// None for a command this face does not know.
const RigctlCommand* command_lettered(unsigned char letter) {
  for (const RigctlCommand& c : kCommands)
    if (c.letter != 0 && c.letter == letter) return &c;
  return nullptr;
}

const RigctlCommand* command_named(std::string_view name) {
  for (const RigctlCommand& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// The row of the same name whose selector is `word`, or `named` itself.
const RigctlCommand* selected(const RigctlCommand* named, std::string_view word) {
  for (const RigctlCommand& c : kCommands)
    if (c.name == named->name && c.selector == word) return &c;
  return named;
}

// The daemon's reply to a request: the extended form's header, then the answer as the row lays it
// out.
std::string reply_text(const RigctlRequest& r, const Answer& answer) {
  const std::string status =
      "RPRT " + std::to_string(answer.failure ? -error_code(*answer.failure) : 0) + "\n";
  const RigctlCommand* row = r.command;
  if (!row) return status;
  if (row->reply == Reply::Own && !answer.failure) return answer.text;

  const char sep = r.extended ? r.separator : '\n';
  std::string out;
  if (r.extended) {
    out = std::string(r.name) + ":";
    if (!r.vfoWord.empty()) out += " " + r.vfoWord;
    for (const std::string& arg : r.args) out += " " + arg;
    out += sep;
  }
  if (answer.failure) return out + status;
  for (std::size_t i = 0; i < answer.values.size(); ++i) {
    if (r.extended && i < row->labels.size() && !row->labels[i].empty())
      out += std::string(row->labels[i]) + ": ";
    out += answer.values[i] + sep;
  }
  out += answer.text;
  if (row->reply == Reply::Values && !r.extended) return out;
  return out + status;
}

}  // namespace

std::string_view rigctl_mode_name(std::uint8_t code) {
  const auto plain = static_cast<std::uint8_t>(code & ~kModeNarrowBit);
  for (const ModeName& mode : kRigctlModes)
    if (mode.reads && mode.code == plain) return mode.name;
  return {};
}

std::string_view rigctl_digital_name(DigitalMode mode) {
  switch (mode) {
    case DigitalMode::RttyLower:
      return "RTTY";
    case DigitalMode::Rtty:
    case DigitalMode::RttyUpper:
      return "RTTYR";
    case DigitalMode::PskLower:
    case DigitalMode::UserLower:
      return "PKTLSB";
    case DigitalMode::PskUpper:
    case DigitalMode::UserUpper:
      return "PKTUSB";
  }
  return "PKTUSB";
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

RigctlRequest take_rigctl_request(std::string_view& rest) {
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  RigctlRequest request;
  if (rest.empty()) return request;
  const char first = rest.front();
  if (first == '+' || first == ';' || first == '|' || first == ',') {
    request.extended = true;
    request.separator = first == '+' ? '\n' : first;
    rest.remove_prefix(1);
  }
  const RigctlCommand* row = nullptr;
  if (!rest.empty() && rest.front() == '\\') {
    std::size_t end = 1;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view word = rest.substr(1, end - 1);
    rest.remove_prefix(end);
    row = command_named(word);
  } else if (!rest.empty()) {
    row = command_lettered(static_cast<unsigned char>(rest.front()));
    rest.remove_prefix(1);
  }
  if (!row) {
    rest = {};
    return request;
  }
  request.name = row->name;
  if (row->vfo != OnVfo::None) {
    const std::string_view word = peek_word(rest);
    if (const auto vfo = vfo_word(word)) {
      request.vfo = vfo;
      request.vfoWord = word;
      take_word(rest, word);
    }
  }
  while (request.args.size() < row->mostArgs) {
    const std::string_view word = peek_word(rest);
    if (word.empty()) break;
    request.args.emplace_back(word);
    take_word(rest, word);
  }
  request.command =
      row->selector.empty() || request.args.empty() ? row : selected(row, request.args.front());
  return request;
}

RigctlSession::RigctlSession(std::string name, RadioModel model, std::size_t maxLine)
    : name_(std::move(name)), connection_{.model = model}, maxLine_(maxLine) {}

std::vector<std::string> RigctlSession::receive(std::string_view bytes) {
  std::vector<std::string> refused;
  if (connection_.quit || endedByHub_ || closedAsHttp_) return refused;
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
  if (inputEnded_) return;
  // A last line without its line end is a line all the same.
  if (!closedAsHttp_ && (!line_.empty() || discarding_)) endLine();
  inputEnded_ = true;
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
      closedAsHttp_ = true;
      lines_.clear();
      pendingBytes_ = 0;
      line_.clear();
      rest_.clear();
      lineReplies_.clear();
      return std::string(requestLine ? "an HTTP request" : "an HTTP header line") +
             ", which no rig daemon client sends (a web page's, through a browser?): closed, "
             "nothing of it carried out";
    }
    std::string_view rest = line_;
    commandSeen_ = take_rigctl_request(rest).command != nullptr;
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
  while (!connection_.quit && !endedByHub_ && !closedAsHttp_ && !carrying_) {
    if (blank(rest_)) {
      rest_.clear();
      ready_ += lineReplies_;
      lineReplies_.clear();
      if (lines_.empty()) break;
      std::optional<std::string> line = std::move(lines_.front());
      lines_.pop_front();
      pendingBytes_ -= std::min(pendingBytes_, (line ? line->size() : 0) + 1);
      if (line)
        rest_ = std::move(*line);
      else
        lineReplies_ = "RPRT -" + std::to_string(error_code(Failure::InvalidValue)) + "\n";
      continue;
    }
    std::string_view rest = rest_;
    request_ = take_rigctl_request(rest);
    rest_.erase(0, rest_.size() - rest.size());
    if (auto request = handle(request_)) {
      carrying_ = true;
      return request;
    }
    if (connection_.quit) {
      ready_ += lineReplies_;
      lineReplies_.clear();
    }
  }
  return std::nullopt;
}

std::optional<RadioRequest> RigctlSession::handle(const RigctlRequest& r) {
  // Answered here: the reply goes with the line's others.
  auto answer = [&](const Answer& given) -> std::optional<RadioRequest> {
    lineReplies_ += reply_text(r, given);
    return std::nullopt;
  };
  const RigctlCommand* row = r.command;
  if (!row) return answer({.failure = Failure::NotSupported});
  if (r.args.size() < row->leastArgs || (!row->selector.empty() && r.args.front() != row->selector))
    return answer({.failure = Failure::InvalidValue});
  const std::span<const std::string> args(r.args);
  const Call call{
      .args = args.subspan(row->selector.empty() ? 0 : 1),
      .vfo = row->vfo == OnVfo::Split ? VfoTarget::Split : r.vfo.value_or(VfoTarget::Current),
      .extended = r.extended,
      .connection = connection_,
  };
  Handled handled = row->handle(call);
  if (const RadioRequest* request = std::get_if<RadioRequest>(&handled)) return *request;
  return answer(std::get<Answer>(handled));
}

void RigctlSession::complete(const RadioOutcome& outcome) {
  if (!carrying_) return;
  carrying_ = false;
  const RigctlCommand& row = *request_.command;
  Answer answer{.failure = outcome.failure};
  if (!outcome.failure && row.answer) answer = row.answer(outcome.result);
  lineReplies_ += reply_text(request_, answer);
}

void RigctlSession::end(Ending) {
  if (connection_.quit || endedByHub_ || closedAsHttp_) return;
  // The line under way is answered with one last line: the hub could not keep its input.
  ready_ += "RPRT -" + std::to_string(kOutOfMemory) + "\n";
  endedByHub_ = true;
  carrying_ = false;
  lines_.clear();
  pendingBytes_ = 0;
  line_.clear();
  rest_.clear();
  lineReplies_.clear();
}

std::string RigctlSession::takeReply() { return std::exchange(ready_, {}); }

bool RigctlSession::finished() const {
  return connection_.quit || endedByHub_ || closedAsHttp_ ||
         (inputEnded_ && !carrying_ && lines_.empty() && blank(rest_));
}

std::string dump_state(RadioModel model) {
  constexpr unsigned long long kAm = 0x1, kCw = 0x2, kUsb = 0x4, kLsb = 0x8, kRtty = 0x10,
                               kFm = 0x20, kWfm = 0x40, kCwr = 0x80, kRttyr = 0x100,
                               kPktLsb = 0x400, kPktUsb = 0x800, kPktFm = 0x1000;
  constexpr unsigned long long kDig = kRtty | kRttyr | kPktLsb | kPktUsb;  // DIG, as read
  constexpr unsigned long long kRx = kAm | kCw | kUsb | kLsb | kFm | kCwr | kDig | kPktFm;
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
  // Transmit, power in mW from a tenth to full, then AM at a quarter of that. A client reads at
  // most 29 ranges (Hamlib's HAMLIB_FRQRANGESIZ, less the end line), too few for the bands of
  // both regions one after the other: each band is one range from the lower of its two regions'
  // low edges to the higher of their high edges, or two where they do not meet.
  for (const TransmitBand& band : info.transmit) {
    const auto full = static_cast<int>(info.power.mw(band.power));
    const FrequencyRange& one = band.region1;
    const FrequencyRange& two = band.region2;
    std::vector<FrequencyRange> spans;
    if (one.lowHz <= two.highHz && two.lowHz <= one.highHz)
      spans.push_back({std::min(one.lowHz, two.lowHz), std::max(one.highHz, two.highHz)});
    else
      spans = {one, two};
    for (const FrequencyRange& span : spans) {
      range(span, kTx, full / 10, full);
      range(span, kAm, full / 40, full / 4);
    }
  }
  out += "0 0 0 0 0 0 0\n";

  // Tuning steps, filters (any width for every mode), each list ended by "0 0".
  std::snprintf(line, sizeof line, "0x%llx 10\n0x%llx 100\n0x%llx 100\n0x%llx 1000\n0 0\n",
                kCw | kUsb | kLsb | kCwr | kDig, kCw | kUsb | kLsb | kCwr | kDig,
                kAm | kFm | kWfm | kPktFm, kAm | kFm | kWfm | kPktFm);
  out += line;
  std::snprintf(line, sizeof line, "0x%llx 0\n0 0\n", kRx | kWfm);
  out += line;
  // Max RIT, XIT, IF shift, announces; no preamp, no attenuator.
  out += std::to_string(kMaxClarifierOffsetHz) + "\n0\n0\n0\n\n\n";
  // get_func, set_func (the tone squelch's TONE, TSQL and CSQL, and RIT), get_level (STRENGTH
  // only), set_level, get_parm, set_parm.
  constexpr unsigned long long kTone = 1ull << 4, kTsql = 1ull << 5, kRit = 1ull << 24,
                               kCsql = 1ull << 33;
  std::snprintf(line, sizeof line, "0x0\n0x%llx\n0x%llx\n0x0\n0x0\n0x0\n",
                kTone | kTsql | kRit | kCsql, kStrength);
  out += line;
  // No VFO is targetable: a client reads the other VFO by choosing it, which the hub answers
  // from what it knows without touching the radio. PTT over CAT.
  out +=
      "vfo_ops=0x0\nptt_type=0x1\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\n"
      "has_set_freq=1\nhas_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\n"
      "has_mW2power=0\n";
  // The tones and codes the radio takes, as the daemon lists them: Hz, and the codes' digits.
  out += "ctcss_list=";
  for (const std::uint16_t tenths : kCtcssTones) {
    std::snprintf(line, sizeof line, "%s%u.%u", tenths == kCtcssTones.front() ? "" : " ",
                  tenths / 10u, tenths % 10u);
    out += line;
  }
  out += "\ndcs_list=";
  for (const std::uint16_t code : kDcsCodes)
    out += (code == kDcsCodes.front() ? "" : " ") + std::to_string(code);
  out += "\ndone\n";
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
  const double ritKhz = static_cast<double>(kMaxClarifierOffsetHz) / 1000;
  char line[80];
  std::snprintf(line, sizeof line, "Max RIT: -%.3fkHz/+%.3fkHz\n", ritKhz, ritKhz);
  out += line;
  out += "Set functions: TONE TSQL RIT CSQL \n";
  // What this hub answers, in the daemon's order.
  const std::pair<std::string_view, bool> can[] = {
      {"set Frequency", true},
      {"get Frequency", true},
      {"set Mode", true},
      {"get Mode", true},
      {"set VFO", true},
      {"get VFO", true},
      {"set PTT", true},
      {"get PTT", true},
      {"get DCD", true},
      {"set Split Freq", true},
      {"get Split Freq", true},
      {"set Split Mode", true},
      {"get Split Mode", true},
      {"set Split VFO", true},
      {"get Split VFO", true},
      {"set Power Stat", true},
      {"get Power Stat", true},
      {"set RIT", true},
      {"get RIT", true},
      {"set Repeater Duplex", true},
      {"get Repeater Duplex", true},
      {"set Repeater Offset", true},
      {"get Repeater Offset", true},
      {"set CTCSS", true},
      {"get CTCSS", true},
      {"set DCS", true},
      {"get DCS", true},
      {"set CTCSS Squelch", true},
      {"set DCS Squelch", true},
      {"set Func", true},
      {"get Func", false},
      {"set Level", false},
      {"get Level", true},
      {"send Morse", false},
      {"send Voice", false},
  };
  for (const auto& [what, yes] : can)
    out += "Can " + std::string(what) + ":\t" + (yes ? "Y" : "N") + "\n";
  out += "Overall backend warnings: 0\n";
  return out;
}

}  // namespace catdeck::hub
