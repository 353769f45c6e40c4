#include "tools/hub/rigctl.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace catdeck::hub {
namespace {

struct CommandInfo {
  char letter;  // 0: only the long form
  std::string_view name;
  Command command;
  std::array<std::string_view, 2> labels;  // of the values a read replies, in the extended form
  std::size_t leastArgs;
};

constexpr std::array<CommandInfo, 17> kCommands = {{
    {'f', "get_freq", Command::GetFreq, {"Frequency"}, 0},
    {'F', "set_freq", Command::SetFreq, {}, 1},
    {'m', "get_mode", Command::GetMode, {"Mode", "Passband"}, 0},
    {'M', "set_mode", Command::SetMode, {}, 1},
    {'v', "get_vfo", Command::GetVfo, {"VFO"}, 0},
    {'V', "set_vfo", Command::SetVfo, {}, 1},
    {'s', "get_split_vfo", Command::GetSplit, {"Split", "TX VFO"}, 0},
    {'S', "set_split_vfo", Command::SetSplit, {}, 1},
    {'t', "get_ptt", Command::GetPtt, {"PTT"}, 0},
    {'T', "set_ptt", Command::SetPtt, {}, 1},
    {'l', "get_level", Command::GetLevel, {}, 1},  // the daemon labels no level value
    {0, "get_powerstat", Command::GetPowerstat, {"Power Status"}, 0},
    // The reference library's client asks before it sets a mode, and sets none without a reply.
    {0, "get_lock_mode", Command::GetLockMode, {"Locked"}, 0},
    {0, "chk_vfo", Command::ChkVfo, {}, 0},
    {0, "dump_state", Command::DumpState, {}, 0},
    {'q', "quit", Command::Quit, {}, 0},
    {'Q', "quit", Command::Quit, {}, 0},
}};

const CommandInfo* find_command(Command command) {
  for (const CommandInfo& info : kCommands)
    if (info.command == command) return &info;
  return nullptr;
}

bool is_read(Command command) {
  switch (command) {
    case Command::GetFreq:
    case Command::GetMode:
    case Command::GetVfo:
    case Command::GetSplit:
    case Command::GetPtt:
    case Command::GetLevel:
    case Command::GetPowerstat:
    case Command::GetLockMode:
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

constexpr std::array<ModeName, 11> kModeNames = {{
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

// VFO names: A and B, and the current one.
std::optional<bool> vfo_b(std::string_view name) {
  if (name == "VFOA") return false;
  if (name == "VFOB") return true;
  return std::nullopt;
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

std::string_view mode_name(std::uint8_t code) {
  const auto plain = static_cast<std::uint8_t>(code & ~kNarrow);
  for (const ModeName& mode : kModeNames)
    if (mode.reads && mode.code == plain) return mode.name;
  return {};
}

std::optional<std::uint8_t> mode_code(std::string_view name) {
  for (const ModeName& mode : kModeNames)
    if (mode.name == name) return mode.code;
  return std::nullopt;
}

int strength_db(std::uint8_t sMeter) {
  // S0..S9 in 6 dB steps up to S9 = 0 dB, then 10 dB steps: the reference library's reading.
  return sMeter < 9 ? sMeter * 6 - 54 : (sMeter - 9) * 10;
}

Request parse_request(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    line.remove_suffix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
    line.remove_prefix(1);
  Request request;
  if (line.empty()) return request;
  const auto first = static_cast<unsigned char>(line.front());
  if (first == '+') {
    request.extended = true;
    line.remove_prefix(1);
  } else if (std::ispunct(first) && first != '\\' && first != '_') {
    request.extended = true;
    request.separator = static_cast<char>(first);
    line.remove_prefix(1);
  }
  if (line.empty()) return request;

  std::string_view word;
  if (line.front() == '\\') {
    const std::size_t end = line.find_first_of(" \t");
    word = line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    line.remove_prefix(std::min(line.size(), word.size() + 1));
    for (const CommandInfo& info : kCommands)
      if (info.name == word) {
        request.command = info.command;
        request.name = info.name;
      }
  } else {
    const char letter = line.front();
    line.remove_prefix(1);
    for (const CommandInfo& info : kCommands)
      if (info.letter != 0 && info.letter == letter) {
        request.command = info.command;
        request.name = info.name;
      }
  }
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    std::size_t end = at;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    if (end > at) request.args.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return request;
}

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
}

void Operation::error(int code) {
  code_ = code;
  need_.reset();
}

void Operation::answer(const std::vector<std::uint8_t>& bytes) {
  if (done()) return;
  answers_.push_back(bytes);
  step();
}

void Operation::fail(int code) {
  if (!done()) error(code);
}

// Works out the next frame from the answers so far, or the reply.
void Operation::step() {
  const std::size_t stage = answers_.size();
  const RadioModel model = facts_.model;
  const EepromBit vfo = eeprom_vfo(model);
  const CatFrame readVfo = eeprom_read_frame(eeprom_read_address(vfo.address));
  const std::vector<std::string>& args = request_.args;
  auto need = [this](const CatFrame& frame) { need_ = frame; };

  switch (request_.command) {
    case Command::GetFreq:
    case Command::GetMode: {
      if (stage == 0) return need(command_frame(kOpReadFrequency));
      if (answers_[0].size() != 5) return error(kProtocolError);
      std::array<std::uint8_t, 5> bytes{};
      std::copy(answers_[0].begin(), answers_[0].end(), bytes.begin());
      const auto value = decode_frequency_and_mode(bytes);
      if (!value) return error(kProtocolError);
      if (request_.command == Command::GetFreq)
        return finish({std::to_string(std::uint64_t{value->steps} * 10)});
      const std::string_view name = mode_name(value->mode);
      if (name.empty()) return error(kProtocolError);
      return finish({std::string(name), "0"});
    }
    case Command::GetVfo:
      if (stage == 0) return need(readVfo);
      return finish({eeprom_bit_set(vfo, two(answers_[0])) ? "VFOB" : "VFOA"});
    case Command::GetPtt:
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      return finish({decode_tx_status(two(answers_[0])[0]).transmitting ? "1" : "0"});
    case Command::GetLevel:
      if (args[0] != "STRENGTH") return error(kInvalidParameter);
      if (stage == 0) return need(command_frame(kOpReadRxStatus));
      return finish({std::to_string(strength_db(decode_rx_status(two(answers_[0])[0]).sMeter))});
    case Command::GetSplit: {
      // Split while transmitting is in the TX status; while receiving, in the EEPROM. The TX VFO
      // is the other one when split is on.
      if (stage == 0) return need(command_frame(kOpReadTxStatus));
      const TxStatus tx = decode_tx_status(two(answers_[0])[0]);
      if (!tx.transmitting && stage == 1)
        return need(eeprom_read_frame(eeprom_read_address(eeprom_split(model).address)));
      const bool split =
          tx.transmitting ? tx.split : eeprom_bit_set(eeprom_split(model), two(answers_[1]));
      const std::size_t vfoAt = tx.transmitting ? 1 : 2;
      if (stage == vfoAt) return need(readVfo);
      const bool onB = eeprom_bit_set(vfo, two(answers_[vfoAt]));
      return finish({split ? "1" : "0", (onB != split) ? "VFOB" : "VFOA"});
    }
    case Command::GetPowerstat:
      return finish({facts_.radioSilent ? "0" : "1"});
    case Command::GetLockMode:
      return finish({"0"});  // the hub locks nobody out
    case Command::SetFreq: {
      if (stage > 0) return finish({});
      char* end = nullptr;
      const double hz = std::strtod(args[0].c_str(), &end);
      const double steps = std::round(hz / 10);
      if (*end != '\0' || !std::isfinite(hz) || steps < 0 ||
          steps > static_cast<double>(kMaxFrequencySteps))
        return error(kInvalidParameter);
      return need(frequency_frame(static_cast<std::uint32_t>(steps)));
    }
    case Command::SetMode: {
      if (stage > 0) return finish({});
      const auto code = mode_code(args[0]);
      if (!code) return error(kInvalidParameter);
      return need(command_frame(kOpSetMode, *code));  // the passband is the radio's own
    }
    case Command::SetPtt: {
      if (stage > 0) return finish({});
      const auto ptt = whole_number(args[0]);
      if (!ptt || *ptt < 0 || *ptt > 3) return error(kInvalidParameter);  // 2, 3: mic, data
      return need(command_frame(*ptt == 0 ? kOpPttOff : kOpPttOn));
    }
    case Command::SetSplit: {
      if (stage > 0) return finish({});
      const auto split = whole_number(args[0]);
      if (!split || *split < 0 || *split > 1) return error(kInvalidParameter);
      if (args.size() > 1 && !vfo_b(args[1]) && args[1] != "currVFO")
        return error(kInvalidParameter);
      return need(command_frame(*split ? kOpSplitOn : kOpSplitOff));
    }
    case Command::SetVfo: {
      // Toggles only when the radio is not already on the VFO asked for.
      if (args[0] == "currVFO") return finish({});
      const auto wantB = vfo_b(args[0]);
      if (!wantB) return error(kInvalidParameter);
      if (stage == 0) return need(readVfo);
      if (stage == 1 && eeprom_bit_set(vfo, two(answers_[0])) != *wantB)
        return need(command_frame(kOpToggleVfo));
      return finish({});
    }
    case Command::ChkVfo:
    case Command::DumpState:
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
  if (r.command == Command::ChkVfo) return r.extended ? "ChkVFO: 0\n" : "0\n";

  std::string out;
  if (r.extended) {
    out = std::string(r.name) + ":";
    for (const std::string& arg : r.args) out += " " + arg;
    out += sep;
  }
  if (code_ != 0) return out + result;
  if (r.command == Command::DumpState) {
    out += dump_state(facts_.model);
    if (!r.extended) return out;
  } else if (is_read(r.command)) {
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
  auto range = [&](double start, double end, unsigned long long modes, int low, int high) {
    std::snprintf(line, sizeof line, "%.6f %.6f 0x%llx %d %d 0x%x 0x0\n", start, end, modes, low,
                  high, kVfos);
    out += line;
  };
  out += "0\n";
  out += model == RadioModel::Ft817 ? "1020\n" : "1022\n";
  out += "0\n";
  range(100e3, 56e6, kRx, -1, -1);
  range(76e6, 108e6, kWfm, -1, -1);
  range(118e6, 164e6, kRx, -1, -1);
  range(420e6, 470e6, kRx, -1, -1);
  out += "0 0 0 0 0 0 0\n";

  // Transmit: the amateur bands (region 1), power in mW: full, then AM.
  struct Band {
    double start, end;
    int lowMw, highMw, amLowMw, amHighMw;
  };
  const bool ft817 = model == RadioModel::Ft817;
  const int hf = ft817 ? 5000 : 100000;
  const int vhf = ft817 ? 5000 : 50000;
  const int uhf = ft817 ? 5000 : 20000;
  const Band bands[] = {
      {1.81e6, 2e6, hf / 10, hf, hf / 40, hf / 4},
      {3.5e6, 3.8e6, hf / 10, hf, hf / 40, hf / 4},
      {7e6, 7.2e6, hf / 10, hf, hf / 40, hf / 4},
      {10.1e6, 10.15e6, hf / 10, hf, hf / 40, hf / 4},
      {14e6, 14.35e6, hf / 10, hf, hf / 40, hf / 4},
      {18.068e6, 18.168e6, hf / 10, hf, hf / 40, hf / 4},
      {21e6, 21.45e6, hf / 10, hf, hf / 40, hf / 4},
      {24.89e6, 24.99e6, hf / 10, hf, hf / 40, hf / 4},
      {28e6, 29.7e6, hf / 10, hf, hf / 40, hf / 4},
      {50e6, 54e6, hf / 10, hf, hf / 40, hf / 4},
      {144e6, 146e6, vhf / 10, vhf, vhf / 40, vhf / 4},
      {430e6, 440e6, uhf / 10, uhf, uhf / 40, uhf / 4},
  };
  for (const Band& b : bands) {
    range(b.start, b.end, kTx, b.lowMw, b.highMw);
    range(b.start, b.end, kAm, b.amLowMw, b.amHighMw);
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
  return out;
}

}  // namespace catdeck::hub
