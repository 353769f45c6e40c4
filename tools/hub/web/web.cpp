#include "tools/hub/web/web.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace catdeck::hub {
namespace {

// The files of the page, one row each: its path, its resource, its type.
struct PageFile {
  std::string_view path;
  const char* resource;
  std::string_view type;
};
constexpr auto kPageFiles = std::to_array<PageFile>({
    {"/", ":/catdeck/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/catdeck/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/catdeck/web/app.css", "text/css; charset=utf-8"},
    {"/manifest.webmanifest", ":/catdeck/web/manifest.webmanifest", "application/manifest+json"},
    {"/icon.svg", ":/catdeck/web/icon.svg", "image/svg+xml"},
});
constexpr std::string_view kSocketPath = "/ws";
constexpr std::string_view kLoginPath = "/login";
constexpr const char* kLoginPage = ":/catdeck/web/login.html";

// The amateur bands by a frequency inside each, for their names in the hello message.
struct BandName {
  std::uint64_t insideHz;
  std::string_view name;
};
constexpr auto kBandNames = std::to_array<BandName>({
    {1'900'000, "160m"},
    {3'600'000, "80m"},
    {5'360'000, "60m"},
    {7'100'000, "40m"},
    {10'120'000, "30m"},
    {14'100'000, "20m"},
    {18'100'000, "17m"},
    {21'100'000, "15m"},
    {24'900'000, "12m"},
    {28'500'000, "10m"},
    {50'100'000, "6m"},
    {145'000'000, "2m"},
    {435'000'000, "70cm"},
});

// The tuning steps the page offers, in Hz.
constexpr std::array<int, 5> kSteps = {10, 100, 1000, 10000, 100000};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Whether a header's comma-separated list holds `token` ("Connection: keep-alive, Upgrade").
bool lists(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (same_text(item, token)) return true;
  }
  return false;
}

// A client's text as the operator is shown it: printable ASCII, 80 characters at most.
std::string shown(std::string_view value) {
  std::string text(value.substr(0, 80));
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  return value.size() > 80 ? text + "..." : text;
}

std::string response(HttpStatus status, std::string_view type, std::string_view body, bool close,
                     std::string_view extra = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(static_cast<int>(status)) + " " +
                     std::string(reason_phrase(status)) + "\r\n";
  text += "Content-Type: ";
  text += type;
  text += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  // The page's own files only, never in another site's frame, never kept stale.
  text +=
      "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'self'; connect-src 'self'; frame-ancestors 'none'\r\n"
      "Referrer-Policy: no-referrer\r\n";
  text += extra;
  if (close) text += "Connection: close\r\n";
  text += "\r\n";
  text += body;
  return text;
}

std::string error_response(HttpStatus status, std::string_view extra = {}) {
  const std::string body =
      std::to_string(static_cast<int>(status)) + " " + std::string(reason_phrase(status)) + "\n";
  return response(status, "text/plain; charset=utf-8", body, true, extra);
}

// The handshake's Sec-WebSocket-Accept for the client's key.
std::string accept_key(std::string_view key) {
  const QByteArray joined =
      QByteArray(key.data(), static_cast<qsizetype>(key.size())) +
      QByteArray(kWebSocketGuid.data(), static_cast<qsizetype>(kWebSocketGuid.size()));
  return QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toBase64().toStdString();
}

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A mode's name as the radio shows it, its narrow bit aside; none for a code it has no name
// for.
QJsonValue mode_name(std::optional<std::uint8_t> code) {
  if (!code) return QJsonValue::Null;
  std::string_view name = radio_mode_name(*code);
  if (name.empty()) name = radio_mode_name(static_cast<std::uint8_t>(*code & 0x7F));
  return name.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text_of(name));
}

QJsonValue hertz(std::optional<std::uint32_t> steps) {
  return steps ? QJsonValue(static_cast<qint64>(*steps) * 10) : QJsonValue(QJsonValue::Null);
}

QJsonValue flag(std::optional<bool> value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The words of the repeater shift and the tone squelch modes, as catdeck-send takes them.
constexpr std::array<std::pair<RepeaterShift, std::string_view>, 3> kShiftWords = {{
    {RepeaterShift::Simplex, "simplex"},
    {RepeaterShift::Plus, "plus"},
    {RepeaterShift::Minus, "minus"},
}};

std::string_view tone_mode_word(ToneMode mode) {
  for (const RigCommandInfo& row : kRigCommands)
    if (row.opcode == kOpCtcssDcsMode && row.p1 == tone_mode_byte(mode)) return row.argument;
  return {};
}

QJsonValue shift_value(std::optional<RepeaterShift> shift) {
  for (const auto& [value, word] : kShiftWords)
    if (shift == value) return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
  return QJsonValue::Null;
}

QJsonValue tone_mode_value(std::optional<ToneMode> mode) {
  if (!mode) return QJsonValue::Null;
  const std::string_view word = tone_mode_word(*mode);
  return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

template <typename T>
QJsonValue number(std::optional<T> value) {
  return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue::Null;
}

QJsonValue reading(std::optional<std::uint8_t> value) {
  return value ? QJsonValue(static_cast<int>(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue vfo_state(const RadioState::VfoState& vfo) {
  return QJsonObject{{"hz", hertz(vfo.steps)}, {"mode", mode_name(vfo.mode)}};
}

// The radio's fields of the state message, one row each (web-protocol lists them).
struct StateField {
  const char* name;
  QJsonValue (*value)(const RadioState&);
};
constexpr auto kStateFields = std::to_array<StateField>({
    {"hz", [](const RadioState& s) { return hertz(s.shown.steps); }},
    {"mode", [](const RadioState& s) { return mode_name(s.shown.mode); }},
    {"narrow",
     [](const RadioState& s) {
       return s.shown.mode ? QJsonValue((*s.shown.mode & 0x80) != 0) : QJsonValue::Null;
     }},
    {"vfo",
     [](const RadioState& s) {
       return s.current ? QJsonValue(*s.current == Vfo::A ? "A" : "B") : QJsonValue::Null;
     }},
    {"vfoA", [](const RadioState& s) { return vfo_state(s.vfo[index(Vfo::A)]); }},
    {"vfoB", [](const RadioState& s) { return vfo_state(s.vfo[index(Vfo::B)]); }},
    {"split", [](const RadioState& s) { return flag(s.split); }},
    {"locked", [](const RadioState& s) { return flag(s.locked); }},
    {"transmitting", [](const RadioState& s) { return flag(s.transmitting); }},
    {"sMeter", [](const RadioState& s) { return reading(s.sMeter); }},
    {"power", [](const RadioState& s) { return reading(s.power); }},
    {"noAnswer", [](const RadioState& s) { return QJsonValue(s.silent); }},
    {"portGone", [](const RadioState& s) { return QJsonValue(s.portGone); }},
    {"keyedBy", [](const RadioState& s) { return QJsonValue(QString::fromStdString(s.keyedBy)); }},
    // What the radio cannot report: as the hub last saw it set.
    {"clarifier", [](const RadioState& s) { return flag(s.settings.clarifier); }},
    {"clarifierHz", [](const RadioState& s) { return number(s.settings.clarifierHz); }},
    {"shift", [](const RadioState& s) { return shift_value(s.settings.shift); }},
    {"offsetHz", [](const RadioState& s) { return number(s.settings.repeaterOffsetHz); }},
    {"toneMode", [](const RadioState& s) { return tone_mode_value(s.settings.toneMode); }},
    {"toneHz",
     [](const RadioState& s) {
       return s.settings.ctcssTone ? QJsonValue(*s.settings.ctcssTone / 10.0) : QJsonValue::Null;
     }},
    {"dcsCode", [](const RadioState& s) { return number(s.settings.dcsCode); }},
});

QJsonObject hello(RadioModel model) {
  const ModelInfo& info = model_info(model);
  QJsonArray modes;
  for (const ModeInfo& mode : kModes) modes.append(text_of(mode.name));
  QJsonArray bands;
  for (const TransmitBand& band : info.transmit) {
    const std::uint64_t low = std::min(band.region1.lowHz, band.region2.lowHz);
    const std::uint64_t high = std::max(band.region1.highHz, band.region2.highHz);
    QString name = QString::number(static_cast<double>(low) / 1e6) + " MHz";
    for (const BandName& known : kBandNames)
      if (known.insideHz >= low && known.insideHz <= high) name = text_of(known.name);
    bands.append(QJsonObject{{"name", name},
                             {"lowHz", static_cast<qint64>(low)},
                             {"highHz", static_cast<qint64>(high)}});
  }
  QJsonArray steps;
  for (const int step : kSteps) steps.append(step);
  QJsonArray tones;
  for (const std::uint16_t tenths : kCtcssTones) tones.append(tenths / 10.0);
  QJsonArray codes;
  for (const std::uint16_t code : kDcsCodes) codes.append(code);
  QJsonArray toneModes;
  for (const ToneMode mode : info.toneModes) toneModes.append(tone_mode_value(mode));
  return {{"type", "hello"},   {"model", text_of(info.name)},
          {"modes", modes},    {"bands", bands},
          {"steps", steps},    {"tones", tones},
          {"dcsCodes", codes}, {"toneModes", toneModes}};
}

// An on/off value: true or false.
std::optional<bool> on_value(const QJsonObject& object) {
  const QJsonValue on = object.value("on");
  return on.isBool() ? std::optional(on.toBool()) : std::nullopt;
}

std::string mode_list() {
  std::string list;
  for (const ModeInfo& mode : kModes) list += (list.empty() ? "" : ", ") + std::string(mode.name);
  return list;
}

}  // namespace

WebSession::WebSession(RadioModel model, std::string listenHost, WebEntry entry)
    : model_(model),
      listenHost_(std::move(listenHost)),
      entry_(std::move(entry)),
      http_(HttpLimits{8 * 1024, 4 * 1024}) {}

std::vector<std::string> WebSession::receive(std::string_view bytes) {
  std::vector<std::string> refused;
  if (closed_) return refused;  // what follows the end is not read
  if (phase_ == Phase::Http) {
    unfed_.append(bytes);
    readHttp(refused);
  } else {
    ws_.feed(bytes);
  }
  if (phase_ == Phase::WebSocket) readFrames(refused);
  return refused;
}

void WebSession::readHttp(std::vector<std::string>& refused) {
  while (!closed_ && phase_ == Phase::Http && !login_) {
    if (!unfed_.empty()) unfed_.erase(0, http_.feed(unfed_));
    if (const std::optional<HttpRequest> request = http_.next()) {
      answerHttp(*request, refused);
      continue;
    }
    if (const auto failure = http_.failure()) {
      refused.push_back("request refused with " + std::to_string(static_cast<int>(*failure)));
      closeHttp(*failure);
    }
    return;
  }
}

void WebSession::answerHttp(const HttpRequest& request, std::vector<std::string>& refused) {
  // Its Host must name this face's address: a page of another site that made a name of its own
  // point at this computer names that instead.
  std::size_t hosts = 0;
  for (const HttpHeader& header : request.headers) {
    if (!same_text(header.name, "Host")) continue;
    ++hosts;
    // On TLS the browser has checked that the certificate carries the name it asked for, which
    // no other site's name is: any name is taken there.
    if (!entry_.tls && !names_listen_address(header.value, listenHost_)) {
      refused.push_back("request refused with 403 Forbidden: Host " + shown(header.value) +
                        " is no name of this face's address");
      return closeHttp(HttpStatus::Forbidden);
    }
  }
  if (hosts > 1 || (hosts == 0 && request.minorVersion == 1)) {
    refused.push_back("request refused with 400 Bad Request: no Host, or two");
    return closeHttp(HttpStatus::BadRequest);
  }
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  const bool get = request.method == "GET";
  if (path == kLoginPath) return answerLogin(request, refused);
  if (entry_.door &&
      !entry_.door->admits(request.header("Cookie").value_or(std::string_view()), entry_.clock())) {
    // Not logged in: the page sends to the login page, anything else is refused.
    if (path == kSocketPath) {
      refused.push_back("WebSocket refused with 403 Forbidden: not logged in");
      return closeHttp(HttpStatus::Forbidden);
    }
    if (path != "/") return closeHttp(HttpStatus::Unauthorized);
    ready_ += response(HttpStatus::SeeOther, "text/plain; charset=utf-8", "", request.close,
                       "Location: /login\r\n");
    if (request.close) closed_ = true;
    return;
  }
  if (path == kSocketPath) {
    if (!get) return closeHttp(HttpStatus::MethodNotAllowed);
    const std::optional<std::string_view> origin = request.header("Origin");
    const std::optional<std::string_view> host = request.header("Host");
    if (!origin || !host || !origin_is_own(*origin, *host, entry_.tls)) {
      refused.push_back(
          "WebSocket refused with 403 Forbidden: " +
          (origin ? "Origin " + shown(*origin) + " is not this page's" : std::string("no Origin")));
      return closeHttp(HttpStatus::Forbidden);
    }
    const std::optional<std::string_view> key = request.header("Sec-WebSocket-Key");
    if (request.minorVersion != 1 || !request.body.empty() ||
        !lists(request.header("Upgrade"), "websocket") ||
        !lists(request.header("Connection"), "upgrade") ||
        request.header("Sec-WebSocket-Version") != std::optional<std::string_view>("13") || !key ||
        !websocket_key_shaped(*key)) {
      refused.push_back("WebSocket refused with 400 Bad Request: no WebSocket handshake");
      return closeHttp(HttpStatus::BadRequest);
    }
    return upgrade(request);
  }
  const auto file = std::find_if(kPageFiles.begin(), kPageFiles.end(),
                                 [path](const PageFile& f) { return f.path == path; });
  if (file == kPageFiles.end()) return closeHttp(HttpStatus::NotFound);
  if (!get) return closeHttp(HttpStatus::MethodNotAllowed);
  serveFile(file->resource, file->type, request);
}

void WebSession::serveFile(const char* name, std::string_view type, const HttpRequest& request) {
  QFile resource(name);
  if (!resource.open(QIODevice::ReadOnly)) return closeHttp(HttpStatus::NotFound);
  const QByteArray body = resource.readAll();
  ready_ += response(HttpStatus::Ok, type,
                     std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                     request.close);
  if (request.close) closed_ = true;
}

void WebSession::answerLogin(const HttpRequest& request, std::vector<std::string>& refused) {
  if (!entry_.door) return closeHttp(HttpStatus::NotFound);  // no password: nothing to log in to
  if (request.method == "GET") return serveFile(kLoginPage, "text/html; charset=utf-8", request);
  if (request.method != "POST") return closeHttp(HttpStatus::MethodNotAllowed);
  // Only the login page's own form: another site's page cannot log the browser in.
  const std::optional<std::string_view> origin = request.header("Origin");
  const std::optional<std::string_view> host = request.header("Host");
  if (!origin || !host || !origin_is_own(*origin, *host, entry_.tls)) {
    refused.push_back(
        "login refused with 403 Forbidden: " +
        (origin ? "Origin " + shown(*origin) + " is not this page's" : std::string("no Origin")));
    return closeHttp(HttpStatus::Forbidden);
  }
  const std::string_view type = request.header("Content-Type").value_or("");
  std::optional<std::string> password;
  if (same_text(type.substr(0, type.find(';')), "application/x-www-form-urlencoded"))
    password = form_value(request.body, "password");
  if (!password) {
    refused.push_back("login refused with 400 Bad Request: no password field in a form");
    return closeHttp(HttpStatus::BadRequest);
  }
  auto wait = std::make_shared<LoginWait>();
  login_ = wait;
  const WebDoor::LoginStart start =
      entry_.door->login(entry_.peer, std::move(*password), entry_.clock(),
                         [weak = std::weak_ptr<LoginWait>(wait),
                          wake = entry_.wake](std::optional<std::string> token) {
                           const std::shared_ptr<LoginWait> waiting = weak.lock();
                           if (!waiting) return;  // the client went meanwhile
                           waiting->decided = true;
                           waiting->token = std::move(token);
                           if (wake) wake();
                         });
  if (start.start == WebDoor::Start::Checking) return;  // answered by next() once checked
  login_.reset();
  const bool throttled = start.start == WebDoor::Start::Throttled;
  const HttpStatus status =
      throttled ? HttpStatus::TooManyRequests : HttpStatus::ServiceUnavailable;
  refused.push_back("login refused with " + std::to_string(static_cast<int>(status)) + ": " +
                    (throttled ? "too many failed logins from " + entry_.peer + " lately"
                               : std::string("too many logins being checked")));
  ready_ +=
      error_response(status, "Retry-After: " + std::to_string(start.retryAfterSeconds) + "\r\n");
  closed_ = true;
}

void WebSession::loginDecided() {
  const std::shared_ptr<LoginWait> wait = std::exchange(login_, nullptr);
  // Either way to a page anew, on a new connection: the browser then sends the cookie.
  std::string extra = "Location: " + std::string(wait->token ? "/" : "/login?failed") + "\r\n";
  if (wait->token) extra += "Set-Cookie: " + WebDoor::set_cookie(*wait->token, entry_.tls) + "\r\n";
  ready_ += response(HttpStatus::SeeOther, "text/plain; charset=utf-8", "", true, extra);
  closed_ = true;
}

void WebSession::upgrade(const HttpRequest& request) {
  ready_ +=
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_key(*request.header("Sec-WebSocket-Key")) + "\r\n\r\n";
  phase_ = Phase::WebSocket;
  // What the client sent after the handshake is its first frames.
  ws_.feed(http_.takeRest());
  ws_.feed(std::exchange(unfed_, {}));
  send(hello(model_));  // the whole state follows as the hub starts telling it (radioChanged)
}

void WebSession::readFrames(std::vector<std::string>& refused) {
  while (!closed_) {
    std::optional<WsEvent> event = ws_.next();
    if (!event) return;
    switch (event->kind) {
      case WsEvent::Kind::Text:
        message(event->data, refused);
        break;
      case WsEvent::Kind::Ping:
        ready_ += ws_pong_frame(event->data);
        break;
      case WsEvent::Kind::Pong:
        break;
      case WsEvent::Kind::Close: {
        // Answered with its code when it is one a peer may send, else a plain close.
        const std::uint16_t code = event->code;
        const bool echoed = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) ||
                            (code >= 3000 && code <= 4999);
        closeSocket(echoed ? static_cast<WsClose>(code) : WsClose::Normal, {});
        break;
      }
      case WsEvent::Kind::Fail:
        refused.push_back("WebSocket closed: " + event->data);
        send({{"type", "error"}, {"message", QString::fromStdString(event->data)}});
        closeSocket(static_cast<WsClose>(event->code), event->data);
        break;
    }
  }
}

void WebSession::message(const std::string& text, std::vector<std::string>& refused) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  const QString decoded = utf8.decode(bytes);  // JSON is read from the bytes; this checks them
  if (utf8.hasError()) return bad(QJsonValue::Undefined, "a message that is not UTF-8", refused);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return bad(QJsonValue::Undefined, "a message that is not a JSON object", refused);
  const QJsonObject object = document.object();
  const QJsonValue id = object.value("id");
  if (!id.isUndefined() && !id.isDouble())
    return bad(QJsonValue::Undefined, "an id that is not a number", refused);
  command(object, id, text.size(), refused);
}

void WebSession::command(const QJsonObject& object, const QJsonValue& id, std::size_t bytes,
                         std::vector<std::string>& refused) {
  const QJsonValue cmd = object.value("cmd");
  if (!cmd.isString()) return bad(id, "a message without a command (\"cmd\")", refused);
  const QString name = cmd.toString();
  RadioRequest request;
  if (name == "ptt-hold") {
    // Its bytes alone keep the transmitter keyed (keepsKeyedFor).
    strikes_ = 0;
    if (!id.isUndefined()) send({{"type", "done"}, {"id", id}});
    return;
  } else if (name == "tune") {
    const QJsonValue hz = object.value("hz");
    if (!hz.isDouble()) return bad(id, "tune needs \"hz\", a frequency in Hz", refused);
    const double value = hz.toDouble();
    if (!std::isfinite(value) || value < 0 || value > 1e12 ||
        !can_tune(model_, static_cast<std::uint64_t>(std::llround(value / 10)) * 10))
      return bad(id,
                 "the " + std::string(model_info(model_).name) + " does not tune to " +
                     QString::number(value, 'g', 12).toStdString() + " Hz",
                 refused);
    request = {.action = Action::SetFrequency, .vfo = VfoTarget::Current, .hz = value};
  } else if (name == "mode") {
    const std::string mode = object.value("mode").toString().toStdString();
    const auto known = std::find_if(kModes.begin(), kModes.end(),
                                    [&mode](const ModeInfo& m) { return m.name == mode; });
    if (known == kModes.end())
      return bad(id, "mode needs \"mode\", one of " + mode_list(), refused);
    request = {.action = Action::SetMode, .vfo = VfoTarget::Current, .mode = known->code};
  } else if (name == "vfo") {
    const QString vfo = object.value("vfo").toString();
    if (vfo != "A" && vfo != "B") return bad(id, "vfo needs \"vfo\", A or B", refused);
    request = {.action = Action::SwitchVfo, .vfo = vfo == "A" ? VfoTarget::A : VfoTarget::B};
  } else if (name == "split" || name == "lock" || name == "ptt") {
    const std::optional<bool> on = on_value(object);
    if (!on) return bad(id, name.toStdString() + " needs \"on\", true or false", refused);
    const Action action = name == "split"  ? Action::SetSplit
                          : name == "lock" ? Action::SetLock
                                           : Action::SetPtt;
    request = {.action = action, .on = *on};
  } else if (name == "clarifier") {
    const std::optional<bool> on = on_value(object);
    if (!on) return bad(id, "clarifier needs \"on\", true or false", refused);
    request = {.action = Action::SetClarifier, .on = *on};
  } else if (name == "clarifier-offset" || name == "offset") {
    const bool clarifier = name == "clarifier-offset";
    const QJsonValue hz = object.value("hz");
    const double value = hz.toDouble(-1e18);
    const double least = clarifier ? -static_cast<double>(kMaxClarifierOffsetHz) : 0;
    const double most =
        static_cast<double>(clarifier ? kMaxClarifierOffsetHz : kMaxRepeaterOffsetHz);
    if (!hz.isDouble() || !(value >= least && value <= most))
      return bad(id,
                 name.toStdString() + " needs \"hz\", from " + std::to_string(std::llround(least)) +
                     " to " + std::to_string(std::llround(most)) + " Hz",
                 refused);
    request = {.action = clarifier ? Action::SetClarifierOffset : Action::SetRepeaterOffset,
               .hz = value};
  } else if (name == "shift") {
    const QString word = object.value("shift").toString();
    const auto known = std::find_if(kShiftWords.begin(), kShiftWords.end(),
                                    [&word](const auto& row) { return word == row.second.data(); });
    if (known == kShiftWords.end())
      return bad(id, "shift needs \"shift\": simplex, plus or minus", refused);
    request = {.action = Action::SetRepeaterShift, .shift = known->first};
  } else if (name == "tone") {
    const double hz = object.value("hz").toDouble(-1);
    const auto tenths = static_cast<std::uint32_t>(std::lround(std::max(0.0, hz) * 10));
    if (!object.value("hz").isDouble() || hz > 1000 || !is_ctcss_tone(tenths))
      return bad(id, "tone needs \"hz\", one of the radio's CTCSS tones (88.5)", refused);
    request = {.action = Action::SetCtcssTone, .tone = tenths};
  } else if (name == "dcs") {
    const double code = object.value("code").toDouble(-1);
    if (!object.value("code").isDouble() || code < 0 || code > 9999 ||
        !is_dcs_code(static_cast<std::uint32_t>(code)) || code != std::floor(code))
      return bad(id, "dcs needs \"code\", one of the radio's DCS codes (23)", refused);
    request = {.action = Action::SetDcsCode, .code = static_cast<std::uint32_t>(code)};
  } else if (name == "tone-mode") {
    const QString word = object.value("mode").toString();
    std::optional<ToneMode> mode;
    std::string words;
    for (const ToneMode taken : model_info(model_).toneModes) {
      const std::string_view w = tone_mode_word(taken);
      words += (words.empty() ? "" : ", ") + std::string(w);
      if (word == QString::fromUtf8(w.data(), static_cast<qsizetype>(w.size()))) mode = taken;
    }
    if (!mode)
      return bad(id,
                 "tone-mode needs \"mode\", one the " + std::string(model_info(model_).name) +
                     " takes: " + words,
                 refused);
    request = {.action = Action::SetToneMode, .toneMode = mode};
  } else {
    return bad(id, "unknown command \"" + shown(name.toStdString()) + "\"", refused);
  }
  strikes_ = 0;
  Command queued{request, id, bytes};
  commandBytes_ += bytes;
  if (request.action == Action::SetPtt && !request.on) {
    // PTT off goes first, ahead of what the page asked before it; a PTT on it overtakes is
    // never carried out.
    for (auto it = commands_.begin(); it != commands_.end();) {
      if (it->request.action == Action::SetPtt && it->request.on) {
        if (!it->id.isUndefined())
          send({{"type", "failed"}, {"id", it->id}, {"message", "PTT off came after it"}});
        commandBytes_ -= it->bytes;
        it = commands_.erase(it);
      } else {
        ++it;
      }
    }
    commands_.push_front(std::move(queued));
  } else {
    commands_.push_back(std::move(queued));
  }
}

void WebSession::bad(const QJsonValue& id, const std::string& why,
                     std::vector<std::string>& refused) {
  refused.push_back(why);
  if (id.isUndefined())
    send({{"type", "error"}, {"message", QString::fromStdString(why)}});
  else
    send({{"type", "failed"}, {"id", id}, {"message", QString::fromStdString(why)}});
  if (++strikes_ >= kMaxStrikes) {
    refused.push_back("WebSocket closed: " + std::to_string(kMaxStrikes) +
                      " bad messages in a row");
    closeSocket(WsClose::PolicyViolation, "too many bad messages");
  }
}

void WebSession::send(const QJsonObject& message) {
  if (closed_ || phase_ != Phase::WebSocket) return;
  const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
  ready_ +=
      ws_text_frame(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}

void WebSession::closeSocket(WsClose code, std::string_view reason) {
  if (closed_) return;
  ready_ += ws_close_frame(static_cast<std::uint16_t>(code), reason);
  closed_ = true;
  commands_.clear();
  commandBytes_ = 0;
}

void WebSession::closeHttp(HttpStatus status) {
  if (closed_) return;
  ready_ += error_response(
      status, status == HttpStatus::MethodNotAllowed ? "Allow: GET\r\n" : std::string_view{});
  closed_ = true;
}

void WebSession::inputEnded() {
  inputEnded_ = true;
  // A WebSocket is closed by a close frame; a client that shut its side without one is gone.
  if (phase_ == Phase::WebSocket) {
    closed_ = true;
    commands_.clear();
    commandBytes_ = 0;
  } else if (!unfed_.empty() || http_.buffered() > 0) {
    closeHttp(HttpStatus::BadRequest);  // its input ended within a request
  }
}

std::optional<RadioRequest> WebSession::next() {
  if (login_ && login_->decided && !closed_) loginDecided();
  if (asked_ || closed_ || commands_.empty()) return std::nullopt;
  asked_ = std::move(commands_.front());
  commands_.pop_front();
  commandBytes_ -= std::min(commandBytes_, asked_->bytes);
  return asked_->request;
}

void WebSession::complete(const RadioOutcome& outcome) {
  if (!asked_) return;
  const Command done = std::move(*asked_);
  asked_.reset();
  if (done.id.isUndefined() && !outcome.failure) return;
  if (outcome.failure) {
    QJsonObject failed{{"type", "failed"}, {"message", text_of(failure_text(*outcome.failure))}};
    if (!done.id.isUndefined()) failed.insert("id", done.id);
    return send(failed);
  }
  send({{"type", "done"}, {"id", done.id}});
}

std::string WebSession::takeReply() { return std::exchange(ready_, {}); }

bool WebSession::finished() const {
  if (asked_ || login_) return false;
  if (closed_) return true;
  return inputEnded_ && commands_.empty() && unfed_.empty() && http_.buffered() == 0;
}

std::size_t WebSession::pendingBytes() const {
  return unfed_.size() + http_.buffered() + ws_.buffered() + commandBytes_;
}

std::size_t WebSession::requestsWaiting() const {
  return commands_.size() + (ws_.midway() || !unfed_.empty() || http_.buffered() > 0 ? 1 : 0);
}

Session::Receiving WebSession::receiving() const {
  if (closed_) return Receiving::Nothing;
  if (phase_ == Phase::WebSocket) return ws_.midway() ? Receiving::Body : Receiving::Nothing;
  if (unfed_.empty() && http_.buffered() == 0) return Receiving::Nothing;
  return http_.headRead() ? Receiving::Body : Receiving::Head;
}

void WebSession::end(Ending why) {
  asked_.reset();
  login_.reset();
  if (phase_ == Phase::WebSocket)
    closeSocket(
        why == Ending::TooSlow ? WsClose::PolicyViolation : WsClose::TryAgainLater,
        why == Ending::TooSlow ? "a message did not come whole in time" : "the hub is overloaded");
  else
    closeHttp(why == Ending::TooSlow ? HttpStatus::RequestTimeout : HttpStatus::ServiceUnavailable);
  closed_ = true;
  commands_.clear();
  commandBytes_ = 0;
  unfed_.clear();
  http_ = HttpRequestReader();
  ws_ = WsReader(kMaxMessage);
}

std::optional<Millis> WebSession::keepsKeyedFor() const {
  return phase_ == Phase::WebSocket ? std::optional(kKeepKeyedMs) : std::nullopt;
}

void WebSession::radioChanged(const RadioState& state, unsigned changed) {
  state_ = state;
  if (changed == 0 || phase_ != Phase::WebSocket) return;
  tellState(!std::exchange(toldAll_, true));
}

void WebSession::tellState(bool full) {
  QJsonObject radio;
  for (const StateField& field : kStateFields) {
    const QJsonValue value = field.value(state_);
    if (full || shown_.value(field.name) != value) radio.insert(field.name, value);
    shown_.insert(field.name, value);
  }
  if (radio.isEmpty()) return;
  send({{"type", "state"}, {"full", full}, {"radio", radio}});
}

}  // namespace catdeck::hub
