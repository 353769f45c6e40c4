#include "tools/hub/flrig/flrig.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/number.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace catdeck::hub {
namespace {

using xmlrpc::Value;

// What a method does: answered from what the face knows, or a request of the radio.
enum class Kind {
  Version,
  ListMethods,
  Xcvr,
  Modes,
  Bandwidths,
  Bandwidth,
  SetBandwidth,
  Notch,
  CwSpeed,
  PowerScale,
  GetFrequency,
  SetFrequency,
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
  GetPowerMeter,
};

}  // namespace

struct FlrigMethod {
  std::string_view name;
  Kind kind;
  VfoTarget vfo = VfoTarget::Current;
};

namespace {

// One row a method: its name as flrig serves it, what it does, the VFO it works on.
constexpr auto kMethods = std::to_array<FlrigMethod>({
    {"main.get_version", Kind::Version},
    {"system.listMethods", Kind::ListMethods},
    {"rig.get_xcvr", Kind::Xcvr},
    {"rig.get_modes", Kind::Modes},
    {"rig.get_bws", Kind::Bandwidths},
    {"rig.get_bw", Kind::Bandwidth},
    {"rig.get_bwA", Kind::Bandwidth},
    {"rig.get_bwB", Kind::Bandwidth},
    {"rig.set_bw", Kind::SetBandwidth},
    {"rig.set_bwA", Kind::SetBandwidth},
    {"rig.set_bwB", Kind::SetBandwidth},
    {"rig.get_notch", Kind::Notch},
    {"rig.cwio_get_wpm", Kind::CwSpeed},
    {"rig.get_pwrmeter_scale", Kind::PowerScale},
    {"rig.get_vfo", Kind::GetFrequency},
    {"rig.get_vfoA", Kind::GetFrequency, VfoTarget::A},
    {"rig.get_vfoB", Kind::GetFrequency, VfoTarget::B},
    {"rig.set_vfo", Kind::SetFrequency},
    {"rig.set_vfoA", Kind::SetFrequency, VfoTarget::A},
    {"rig.set_vfoB", Kind::SetFrequency, VfoTarget::B},
    {"rig.get_mode", Kind::GetMode},
    {"rig.get_modeA", Kind::GetMode, VfoTarget::A},
    {"rig.get_modeB", Kind::GetMode, VfoTarget::B},
    {"rig.set_mode", Kind::SetMode},
    {"rig.set_modeA", Kind::SetMode, VfoTarget::A},
    {"rig.set_modeB", Kind::SetMode, VfoTarget::B},
    {"rig.get_sideband", Kind::GetSideband},
    {"rig.get_AB", Kind::GetAB},
    {"rig.set_AB", Kind::SetAB},
    {"rig.get_ptt", Kind::GetPtt},
    {"rig.set_ptt", Kind::SetPtt},
    {"rig.get_split", Kind::GetSplit},
    {"rig.set_split", Kind::SetSplit},
    {"rig.get_smeter", Kind::GetSmeter},
    {"rig.get_pwrmeter", Kind::GetPowerMeter},
});

const FlrigMethod* find_method(std::string_view name) {
  const auto it = std::find_if(kMethods.begin(), kMethods.end(),
                               [name](const FlrigMethod& m) { return m.name == name; });
  return it == kMethods.end() ? nullptr : &*it;
}

// flrig's fault code for everything.
constexpr std::int32_t kFaultCode = -1;

std::string_view failure_text(Failure failure) {
  switch (failure) {
    case Failure::InvalidValue:
      return "value out of range";
    case Failure::NotSupported:
      return "not supported";
    case Failure::TimedOut:
      return "the radio did not answer";
    case Failure::PortGone:
      return "the radio's port is not there";
    case Failure::Unreadable:
      return "the radio's answer could not be read";
    case Failure::NotAvailable:
      return "not available";
  }
  return "failed";
}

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

// flrig's scale for the meters: the 0-15 reading in hundredths, the S-meter from S1.
int percent(std::uint8_t reading, int from) {
  return std::max(0, (static_cast<int>(reading) - from) * 100 / 15);
}

bool lower_sideband(std::uint8_t mode) { return mode == kModeLsb || mode == kModeCwReverse; }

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
    asked_ = Asked{method, close};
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
      return answer(Value(Value::Array{Value(Value::Array{Value("Bandwidth"), Value("NONE")})}));
    case Kind::Bandwidth:
      return answer(Value(Value::Array{Value("NONE"), Value("")}));
    case Kind::SetBandwidth:
      return refuse("unknown method name");  // as flrig says it: Hamlib looks for "unknown"
    case Kind::Notch:
      return answer(Value(std::int32_t{0}));
    case Kind::CwSpeed:
      return answer(Value(std::int32_t{20}));
    case Kind::PowerScale:
      return answer(Value(std::int32_t{1}));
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
      return ask({.action = Action::GetStrength});
  }
  return refuse("unknown method name");
}

void FlrigSession::complete(const RadioOutcome& outcome) {
  if (!asked_) return;
  const Asked asked = std::exchange(asked_, std::nullopt).value();
  const std::string method(asked.method->name);
  if (outcome.failure) return fault(method, failure_text(*outcome.failure), asked.close);
  const RadioResult& r = outcome.result;
  auto answer = [&](const Value& value) { respond(xmlrpc::response_body(value), asked.close); };
  switch (asked.method->kind) {
    case Kind::GetFrequency:
      return answer(Value(std::to_string(r.hz)));
    case Kind::GetMode:
      return answer(Value(std::string(radio_mode_name(r.mode))));
    case Kind::GetSideband:
      return answer(Value(lower_sideband(r.mode) ? "L" : "U"));
    case Kind::SetMode:
      return answer(Value(std::int32_t{1}));
    case Kind::GetAB:
      return answer(Value(r.vfo == Vfo::A ? "A" : "B"));
    case Kind::GetPtt:
      return answer(Value(std::int32_t{r.ptt ? 1 : 0}));
    case Kind::GetSplit:
      return answer(Value(std::int32_t{r.split ? 1 : 0}));
    case Kind::GetSmeter:
      return answer(Value(std::to_string(percent(r.sMeter, 1))));
    case Kind::GetPowerMeter:
      return answer(Value(std::to_string(percent(r.power, 0))));
    default:
      return answer(Value());  // a set: flrig answers an empty value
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
