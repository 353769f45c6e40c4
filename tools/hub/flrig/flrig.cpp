#include "tools/hub/flrig/flrig.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/number.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace catdeck::hub {
namespace {

using xmlrpc::Value;

// What a method does: answered from what the face knows, or by one request of the radio or more.
enum class Kind {
  Version,
  ListMethods,
  Xcvr,
  Modes,
  Bandwidths,
  Bandwidth,
  SetBandwidth,
  Fixed,  // the row's number, what flrig answers for what this radio's CAT has no control of
  SwrMeter,
  GetFrequency,
  SetFrequency,
  VerifyFrequency,    // set, then read back
  CopyFrequencyAToB,  // VFO A's frequency to VFO B, the mode left
  SwapVfos,           // VFO A's frequency and mode to VFO B and B's to A
  GetMode,
  SetMode,
  GetSideband,
  GetAB,
  SetAB,
  GetPtt,
  SetPtt,
  GetSplit,
  SetSplit,
  GetSmeter,
  GetSunits,
  GetDbm,
  GetPowerMeter,
  Info,    // rig.get_info's lines
  Update,  // a meter's line, then those of rig.get_info that changed
};

// What flrig answers for the FT-857D where its driver reads nothing of the radio: its own
// settings (rig.get_volume and its kin), as they are until the operator changes them...
constexpr std::int32_t kVolume = 20;
constexpr std::int32_t kMicGain = 10;
constexpr std::int32_t kRfGain = 250;
constexpr std::int32_t kPowerSetting = 0;  // watts
constexpr std::int32_t kMaxPower = 0;      // the driver gives flrig no power range
constexpr std::int32_t kNotch = 0;
// ... and, in rig.get_info's lines, its window's controls, which it leaves as they start on a
// radio without them.
constexpr std::int32_t kVolumeShown = 0;
constexpr std::int32_t kMicGainShown = 0;
constexpr std::int32_t kRfGainShown = 15;
// Its one bandwidth for this radio's modes: rig.get_bws lists it, rig.get_bw gives it as the lower
// edge, with no upper one.
constexpr std::string_view kBandwidth = "NONE";

}  // namespace

struct FlrigMethod {
  std::string_view name;
  Kind kind;
  VfoTarget vfo = VfoTarget::Current;
  // The i4 flrig answers: a fixed call's value; a set's, where it answers one (the others
  // answer the empty string).
  std::optional<std::int32_t> number = std::nullopt;
};

namespace {

// One row a method: its name as flrig serves it, what it does, the VFO it works on.
constexpr auto kMethods = std::to_array<FlrigMethod>({
    {"main.get_version", Kind::Version},
    {"system.listMethods", Kind::ListMethods},
    {"rig.get_xcvr", Kind::Xcvr},
    {"rig.get_info", Kind::Info},
    {"rig.get_update", Kind::Update},
    {"rig.get_modes", Kind::Modes},
    {"rig.get_bws", Kind::Bandwidths},
    {"rig.get_bw", Kind::Bandwidth},
    {"rig.get_bwA", Kind::Bandwidth},
    {"rig.get_bwB", Kind::Bandwidth},
    {"rig.set_bw", Kind::SetBandwidth},
    {"rig.set_bwA", Kind::SetBandwidth},
    {"rig.set_bwB", Kind::SetBandwidth},
    {"rig.get_notch", Kind::Fixed, VfoTarget::Current, kNotch},
    {"rig.cwio_get_wpm", Kind::Fixed, VfoTarget::Current, 20},
    {"rig.get_pwrmeter_scale", Kind::Fixed, VfoTarget::Current, 1},
    {"rig.get_power", Kind::Fixed, VfoTarget::Current, kPowerSetting},
    {"rig.get_maxpwr", Kind::Fixed, VfoTarget::Current, kMaxPower},
    {"rig.get_volume", Kind::Fixed, VfoTarget::Current, kVolume},
    {"rig.get_micgain", Kind::Fixed, VfoTarget::Current, kMicGain},
    {"rig.get_rfgain", Kind::Fixed, VfoTarget::Current, kRfGain},
    {"rig.get_vfo", Kind::GetFrequency},
    {"rig.get_vfoA", Kind::GetFrequency, VfoTarget::A},
    {"rig.get_vfoB", Kind::GetFrequency, VfoTarget::B},
    {"rig.set_vfo", Kind::SetFrequency},
    {"rig.set_vfoA", Kind::SetFrequency, VfoTarget::A},
    {"rig.set_vfoB", Kind::SetFrequency, VfoTarget::B},
    {"rig.set_frequency", Kind::SetFrequency, VfoTarget::Current, 1},
    {"main.set_frequency", Kind::SetFrequency},
    {"rig.set_verify_vfoA", Kind::VerifyFrequency, VfoTarget::A},
    {"rig.set_verify_vfoB", Kind::VerifyFrequency, VfoTarget::B},
    {"rig.freqA2B", Kind::CopyFrequencyAToB},
    {"rig.set_swap", Kind::SwapVfos},
    {"rig.get_mode", Kind::GetMode},
    {"rig.get_modeA", Kind::GetMode, VfoTarget::A},
    {"rig.get_modeB", Kind::GetMode, VfoTarget::B},
    {"rig.set_mode", Kind::SetMode, VfoTarget::Current, 1},
    {"rig.set_modeA", Kind::SetMode, VfoTarget::A, 1},
    {"rig.set_modeB", Kind::SetMode, VfoTarget::B, 1},
    {"rig.get_sideband", Kind::GetSideband},
    {"rig.get_AB", Kind::GetAB},
    {"rig.set_AB", Kind::SetAB},
    {"rig.get_ptt", Kind::GetPtt},
    {"rig.set_ptt", Kind::SetPtt},
    {"rig.set_ptt_fast", Kind::SetPtt},
    {"rig.get_split", Kind::GetSplit},
    {"rig.set_split", Kind::SetSplit},
    {"rig.get_smeter", Kind::GetSmeter},
    {"rig.get_Sunits", Kind::GetSunits},
    {"rig.get_DBM", Kind::GetDbm},
    {"rig.get_pwrmeter", Kind::GetPowerMeter},
    {"rig.get_swrmeter", Kind::SwrMeter},
});

const FlrigMethod* find_method(std::string_view name) {
  const auto it = std::find_if(kMethods.begin(), kMethods.end(),
                               [name](const FlrigMethod& m) { return m.name == name; });
  return it == kMethods.end() ? nullptr : &*it;
}

// flrig's fault code for everything.
constexpr std::int32_t kFaultCode = -1;

// A frequency in Hz as clients send it: flrig takes a double; an integer or a number in a
// string is read too.
std::optional<double> hertz(const Value& value) {
  if (const double* d = value.real()) return *d;
  if (const std::int32_t* i = value.integer()) return static_cast<double>(*i);
  if (const std::string* s = value.string()) return decimal_number(*s);
  return std::nullopt;
}

// PTT and split: an i4 (or a boolean) 0 or 1.
std::optional<bool> flag(const Value& value) {
  if (const std::int32_t* i = value.integer()) {
    if (*i == 0 || *i == 1) return *i == 1;
    return std::nullopt;
  }
  if (const bool* b = value.boolean()) return *b;
  return std::nullopt;
}

std::optional<std::uint8_t> mode_code(const Value& value) {
  const std::string* name = value.string();
  if (!name) return std::nullopt;
  for (const ModeInfo& mode : kModes)
    if (mode.name == *name) return mode.code;
  return std::nullopt;
}

// flrig's scale for the meters (its FT-857D driver's): the 0-15 reading in hundredths, the
// S-meter counted from S1, so that S0 is -6.
int smeter_percent(std::uint8_t reading) { return (static_cast<int>(reading) - 1) * 100 / 15; }
int power_percent(std::uint8_t reading) { return static_cast<int>(reading) * 100 / 15; }

// The S-meter's hundredths as flrig words them: S-units, S9 at 50 and then 6 dB a fifth
// (rig.get_Sunits), and dBm, S0 -127 and S9 -73 (rig.get_DBM).
std::string s_units(int meter) {
  if (meter > 50) return "S9 + " + std::to_string(std::lround((meter - 50) * 6.0 / 5.0)) + "dB";
  return "S " + std::to_string(std::lround(meter * 9.0 / 50.0));
}

long dbm(int meter) {
  return meter > 50 ? std::lround(-73.0 + (meter - 50) * 6.0 / 5.0)
                    : std::lround(-127.0 + meter * 54.0 / 50.0);
}

// rig.get_update's meter line: "S:   26".
std::string meter_line(char letter, int value) {
  char text[24];
  std::snprintf(text, sizeof text, "%c:%5d\n", letter, value);
  return text;
}

bool lower_sideband(std::uint8_t mode) { return mode == kModeLsb || mode == kModeCwReverse; }

VfoTarget target(Vfo vfo) { return vfo == Vfo::A ? VfoTarget::A : VfoTarget::B; }

}  // namespace

std::vector<std::string> flrig_methods() {
  std::vector<std::string> names;
  for (const FlrigMethod& m : kMethods) names.emplace_back(m.name);
  return names;
}

FlrigSession::FlrigSession(RadioModel model, std::string listenHost)
    : model_(model), listenHost_(std::move(listenHost)) {}

std::vector<std::string> FlrigSession::receive(std::string_view bytes) {
  if (closed_ || reader_.failure()) return {};  // what follows a refusal is not read
  unfed_.append(bytes);
  take();
  if (refusal_.empty()) return {};
  return {"request refused with 403 Forbidden: " + std::exchange(refusal_, {})};
}

void FlrigSession::take() {
  while (!reader_.failure()) {
    if (!unfed_.empty()) unfed_.erase(0, reader_.feed(unfed_));
    std::optional<HttpRequest> request = reader_.next();
    const HttpRequest* head = request ? &*request : reader_.head();
    if (const HttpStatus status =
            head ? head_status(*head, listenHost_, &refusal_) : HttpStatus::Ok;
        status != HttpStatus::Ok) {
      // Answered in its turn, after the requests before it, as the reader's own failures are.
      reader_.refuse(status);
      unfed_.clear();
      return;
    }
    if (!request) return;
    queuedBytes_ += request->body.size();
    requests_.push_back(std::move(*request));
    continued_ = false;
  }
}

void FlrigSession::inputEnded() { inputEnded_ = true; }

std::optional<HttpRequest> FlrigSession::nextRequest() {
  take();
  if (requests_.empty()) return std::nullopt;
  HttpRequest request = std::move(requests_.front());
  requests_.pop_front();
  queuedBytes_ -= request.body.size();
  return request;
}

std::optional<RadioRequest> FlrigSession::next() {
  if (asked_ && asked_->following) return std::exchange(asked_->following, std::nullopt);
  while (!asked_ && !closed_) {
    std::optional<HttpRequest> request = nextRequest();
    if (!request) {
      if (const auto failure = reader_.failure()) {
        ready_ += http_error_response(*failure);  // which ends the connection
        closed_ = true;
      } else if (inputEnded_ && (!unfed_.empty() || reader_.buffered() > 0)) {
        // Its input ended within a request: no more of it will come.
        ready_ += http_error_response(HttpStatus::BadRequest);
        closed_ = true;
      } else if (const HttpRequest* head = reader_.head();
                 head && !continued_ && !inputEnded_ && expects_continue(*head)) {
        // Every request before it answered: the client may send the body it holds back.
        ready_ += kHttpContinue;
        continued_ = true;
      }
      return std::nullopt;
    }
    const xmlrpc::Parsed<xmlrpc::Call> parsed = xmlrpc::read_call(request->body);
    if (!parsed.result) {
      fault("", "cannot read the call: " + parsed.error, request->close);
      continue;
    }
    if (auto radio = call(*parsed.result, request->close)) return radio;
  }
  return std::nullopt;
}

void FlrigSession::respond(const std::string& body, bool close) {
  ready_ += http_ok_response(body, close);
  closed_ = closed_ || close;
}

void FlrigSession::fault(const std::string& method, std::string_view text, bool close) {
  std::string full = method.empty() ? std::string(text) : method + ": " + std::string(text);
  // It may quote the client's bytes: only printable ASCII goes back, so the fault stays XML any
  // client reads.
  for (char& c : full)
    if (c < 0x20 || c > 0x7E) c = '?';
  respond(xmlrpc::fault_body(kFaultCode, full), close);
}

std::optional<RadioRequest> FlrigSession::call(const xmlrpc::Call& c, bool close) {
  const FlrigMethod* method = find_method(c.method);
  if (!method) {
    fault(c.method, "unknown method name", close);
    return std::nullopt;
  }
  auto answer = [&](const Value& value) {
    respond(xmlrpc::response_body(value), close);
    return std::nullopt;
  };
  auto ask = [&](RadioRequest request) -> std::optional<RadioRequest> {
    asked_ = Asked{.method = method, .close = close};
    return request;
  };
  const Value* param = c.params.empty() ? nullptr : &c.params.front();
  auto refuse = [&](std::string_view why) {
    fault(c.method, why, close);
    return std::nullopt;
  };
  switch (method->kind) {
    case Kind::Version:
      return answer(Value(std::string(kFlrigVersion)));
    case Kind::ListMethods: {
      Value::Array names;
      for (const FlrigMethod& m : kMethods) names.emplace_back(std::string(m.name));
      return answer(Value(std::move(names)));
    }
    case Kind::Xcvr:
      return answer(Value(std::string(model_info(model_).flrigName)));
    case Kind::Modes: {
      Value::Array names;
      for (const ModeInfo& mode : kModes) names.emplace_back(std::string(mode.name));
      return answer(Value(std::move(names)));
    }
    case Kind::Bandwidths:
      return answer(Value(
          Value::Array{Value(Value::Array{Value("Bandwidth"), Value(std::string(kBandwidth))})}));
    case Kind::Bandwidth:
      return answer(Value(Value::Array{Value(std::string(kBandwidth)), Value("")}));
    case Kind::SetBandwidth:
      return refuse("unknown method name");  // as flrig says it: Hamlib looks for "unknown"
    case Kind::Fixed:
      return answer(Value(method->number.value_or(0)));
    case Kind::SwrMeter:
      return answer(Value("0"));  // flrig's driver reads no SWR of this radio
    case Kind::GetFrequency:
      return ask({.action = Action::GetFrequency, .vfo = method->vfo});
    case Kind::GetMode:
    case Kind::GetSideband:
      return ask({.action = Action::GetFrequencyMode, .vfo = method->vfo});
    case Kind::SetFrequency: {
      const auto hz = param ? hertz(*param) : std::nullopt;
      if (!hz) return refuse("a frequency in Hz is needed");
      return ask({.action = Action::SetFrequency, .vfo = method->vfo, .hz = *hz});
    }
    case Kind::SetMode: {
      const auto mode = param ? mode_code(*param) : std::nullopt;
      if (!mode) return refuse("one of rig.get_modes is needed");
      return ask({.action = Action::SetMode, .vfo = method->vfo, .mode = *mode});
    }
    case Kind::GetAB:
      return ask({.action = Action::GetVfo});
    case Kind::SetAB: {
      const std::string* ab = param ? param->string() : nullptr;
      if (!ab || (*ab != "A" && *ab != "B")) return refuse("A or B is needed");
      return ask({.action = Action::SwitchVfo, .vfo = *ab == "A" ? VfoTarget::A : VfoTarget::B});
    }
    case Kind::GetPtt:
    case Kind::GetPowerMeter:
      return ask({.action = Action::GetPtt});
    case Kind::SetPtt:
    case Kind::SetSplit: {
      const auto on = param ? flag(*param) : std::nullopt;
      if (!on) return refuse("0 or 1 is needed");
      return ask(
          {.action = method->kind == Kind::SetPtt ? Action::SetPtt : Action::SetSplit, .on = *on});
    }
    case Kind::GetSplit:
      return ask({.action = Action::GetSplit});
    case Kind::GetSmeter:
    case Kind::GetSunits:
    case Kind::GetDbm:
      return ask({.action = Action::GetStrength});
    case Kind::VerifyFrequency: {
      const auto hz = param ? hertz(*param) : std::nullopt;
      if (!hz) return refuse("a frequency in Hz is needed");
      asked_ = Asked{.method = method, .close = close, .several = true, .hz = *hz};
      return carryOn();
    }
    case Kind::CopyFrequencyAToB:
    case Kind::SwapVfos:
    case Kind::Info:
    case Kind::Update:
      asked_ = Asked{.method = method, .close = close, .several = true};
      return carryOn();
  }
  return refuse("unknown method name");
}

std::optional<RadioRequest> FlrigSession::carryOn() {
  Asked& a = *asked_;
  const Gathered& got = a.got;
  const auto& vfoA = got.vfos[index(Vfo::A)];
  const auto& vfoB = got.vfos[index(Vfo::B)];
  std::optional<RadioRequest> request;
  switch (a.method->kind) {
    case Kind::VerifyFrequency:  // as flrig does: the set, then a read of the VFO
      if (a.done == 0)
        request = {.action = Action::SetFrequency, .vfo = a.method->vfo, .hz = a.hz};
      else if (a.done == 1)
        request = {.action = Action::GetFrequency, .vfo = a.method->vfo};
      break;
    case Kind::CopyFrequencyAToB:
      if (!vfoA)
        request = {.action = Action::GetFrequency, .vfo = VfoTarget::A};
      else if (a.done == 1)
        request = {.action = Action::SetFrequency,
                   .vfo = VfoTarget::B,
                   .hz = static_cast<double>(vfoA->hz)};
      break;
    case Kind::SwapVfos:  // as flrig swaps them on a radio without a swap of its own
      if (!vfoA) {
        request = {.action = Action::GetFrequencyMode, .vfo = VfoTarget::A};
      } else if (!vfoB) {
        request = {.action = Action::GetFrequencyMode, .vfo = VfoTarget::B};
      } else if (a.done == 2) {
        // A mode the radio shows but takes no set to (WFM) is not sent back to it.
        if (radio_mode_name(vfoA->mode).empty() || radio_mode_name(vfoB->mode).empty()) {
          fault(std::string(a.method->name), "a VFO is in a mode the radio cannot be set to",
                a.close);
          asked_.reset();
          return std::nullopt;
        }
        request = {.action = Action::SetFrequencyMode,
                   .vfo = VfoTarget::B,
                   .hz = static_cast<double>(vfoA->hz),
                   .mode = vfoA->mode};
      } else if (a.done == 3) {
        request = {.action = Action::SetFrequencyMode,
                   .vfo = VfoTarget::A,
                   .hz = static_cast<double>(vfoB->hz),
                   .mode = vfoB->mode};
      }
      break;
    case Kind::Update:
      if (!got.ptt)
        request = {.action = Action::GetPtt};
      else if (!*got.ptt && !got.sMeter)
        request = {.action = Action::GetStrength};
      [[fallthrough]];
    case Kind::Info:
      if (request) break;
      if (!got.vfo)
        request = {.action = Action::GetVfo};
      else if (!got.vfos[index(*got.vfo)])
        request = {.action = Action::GetFrequencyMode, .vfo = target(*got.vfo)};
      else if (!got.ptt)
        request = {.action = Action::GetPtt};
      break;
    default:
      break;
  }
  if (request) {
    a.out = *request;
    return request;
  }
  const Asked done = std::exchange(asked_, std::nullopt).value();
  std::string text;
  switch (done.method->kind) {
    case Kind::Info:
      text = infoText(done.got, false);
      break;
    case Kind::Update:
      text = *done.got.ptt ? meter_line('P', power_percent(done.got.power))
                           : meter_line('S', smeter_percent(*done.got.sMeter));
      text += infoText(done.got, true);
      break;
    default:
      break;  // a set: flrig answers an empty value
  }
  respond(xmlrpc::response_body(Value(std::move(text))), done.close);
  return std::nullopt;
}

std::string FlrigSession::infoText(const Gathered& got, bool changedOnly) {
  const Vfo vfo = *got.vfo;
  const InfoLines now{
      .name = "R:" + std::string(model_info(model_).flrigName) + "\n",
      .tx = std::string("T:") + (*got.ptt ? "X" : "R") + "\n",
      // flrig writes 0 for the frequency here, in every version: the VFO's letter is what tells.
      .frequency = std::string("F") + (vfo == Vfo::A ? "A" : "B") + ":0\n",
      .mode = "M:" + std::string(radio_mode_name(got.vfos[index(vfo)]->mode)) + "\n",
      .bandwidth = "L:" + std::string(kBandwidth) + "\nU:\n",
      .notch = "N:" + std::to_string(kNotch) + "\n",
  };
  std::string text;
  for (std::string InfoLines::*line : {&InfoLines::name, &InfoLines::tx, &InfoLines::frequency,
                                       &InfoLines::mode, &InfoLines::bandwidth, &InfoLines::notch})
    if (!changedOnly || now.*line != shown_.*line) text += now.*line;
  shown_ = now;
  return text + "Vol:" + std::to_string(kVolumeShown) + "\nMic:" + std::to_string(kMicGainShown) +
         "\nRfg:" + std::to_string(kRfGainShown) + "\n";
}

void FlrigSession::complete(const RadioOutcome& outcome) {
  if (!asked_) return;
  if (outcome.failure) {
    const Asked asked = std::exchange(asked_, std::nullopt).value();
    return fault(std::string(asked.method->name), failure_text(*outcome.failure), asked.close);
  }
  const RadioResult& r = outcome.result;
  if (asked_->several) {
    Gathered& got = asked_->got;
    const RadioRequest& out = asked_->out;
    switch (out.action) {
      case Action::GetVfo:
        got.vfo = r.vfo;
        break;
      case Action::GetPtt:
        got.ptt = r.ptt;
        got.power = r.power;
        break;
      case Action::GetStrength:
        got.sMeter = r.sMeter;
        break;
      case Action::GetFrequency:
      case Action::GetFrequencyMode:  // on A or B, as carryOn asks them
        got.vfos[index(out.vfo == VfoTarget::B ? Vfo::B : Vfo::A)] = r;
        break;
      default:
        break;
    }
    ++asked_->done;
    if (auto request = carryOn()) asked_->following = request;
    return;
  }
  const Asked asked = std::exchange(asked_, std::nullopt).value();
  const std::string method(asked.method->name);
  auto answer = [&](const Value& value) { respond(xmlrpc::response_body(value), asked.close); };
  switch (asked.method->kind) {
    case Kind::GetFrequency:
      return answer(Value(std::to_string(r.hz)));
    case Kind::GetMode:
      return answer(Value(std::string(radio_mode_name(r.mode))));
    case Kind::GetSideband:
      return answer(Value(lower_sideband(r.mode) ? "L" : "U"));
    case Kind::GetAB:
      return answer(Value(r.vfo == Vfo::A ? "A" : "B"));
    case Kind::GetPtt:
      return answer(Value(std::int32_t{r.ptt ? 1 : 0}));
    case Kind::GetSplit:
      return answer(Value(std::int32_t{r.split ? 1 : 0}));
    case Kind::GetSmeter:
      return answer(Value(std::to_string(smeter_percent(r.sMeter))));
    case Kind::GetSunits:
      return answer(Value(s_units(smeter_percent(r.sMeter))));
    case Kind::GetDbm:
      return answer(Value(std::to_string(dbm(smeter_percent(r.sMeter)))));
    case Kind::GetPowerMeter:
      return answer(Value(std::to_string(power_percent(r.power))));
    default:  // a set: flrig answers its number, or the empty string
      if (asked.method->number) return answer(Value(*asked.method->number));
      return answer(Value());
  }
}

Session::Receiving FlrigSession::receiving() const {
  if (closed_ || (unfed_.empty() && reader_.buffered() == 0)) return Receiving::Nothing;
  return reader_.headRead() ? Receiving::Body : Receiving::Head;
}

void FlrigSession::end(Ending why) {
  if (closed_) return;
  ready_ += http_error_response(why == Ending::TooSlow ? HttpStatus::RequestTimeout
                                                       : HttpStatus::ServiceUnavailable);
  closed_ = true;
  asked_.reset();
  requests_.clear();
  queuedBytes_ = 0;
  unfed_.clear();
  reader_ = HttpRequestReader();
  continued_ = false;
}

std::string FlrigSession::takeReply() { return std::exchange(ready_, {}); }

bool FlrigSession::finished() const {
  if (asked_) return false;
  return closed_ || (inputEnded_ && requests_.empty() && unfed_.empty() && reader_.buffered() == 0);
}

}  // namespace catdeck::hub
