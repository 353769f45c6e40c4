// The browser face's session fed bytes by hand: the page's files and the doors of HTTP, the
// WebSocket's handshake and frames, the page's commands as requests, the radio's state as
// messages.

#include "tools/hub/web/web.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

constexpr std::string_view kHost = "127.0.0.1:8457";

std::string get(std::string_view path, std::string_view host = kHost, std::string_view more = {}) {
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host: " + std::string(host) + "\r\n";
  return request + std::string(more) + "\r\n";
}

// A browser's handshake; each part can be changed or left out (empty).
struct Handshake {
  std::string host = std::string(kHost);
  std::string origin = "http://" + std::string(kHost);
  std::string key = "dGhlIHNhbXBsZSBub25jZQ==";  // RFC 6455's example
  std::string version = "13";
  std::string upgrade = "websocket";
  std::string text() const {
    std::string more = "Connection: keep-alive, Upgrade\r\n";
    if (!upgrade.empty()) more += "Upgrade: " + upgrade + "\r\n";
    if (!key.empty()) more += "Sec-WebSocket-Key: " + key + "\r\n";
    if (!version.empty()) more += "Sec-WebSocket-Version: " + version + "\r\n";
    if (!origin.empty()) more += "Origin: " + origin + "\r\n";
    return get("/ws", host, more);
  }
};

struct Frame {
  int opcode;
  std::string payload;
};

// The server's frames in `bytes`, which must be whole and unmasked.
std::vector<Frame> frames_of(std::string_view bytes) {
  std::vector<Frame> frames;
  while (!bytes.empty()) {
    EXPECT_GE(bytes.size(), 2u);
    if (bytes.size() < 2) break;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    EXPECT_EQ(byte(0) & 0xF0, 0x80) << "FIN, no reserved bits";
    EXPECT_EQ(byte(1) & 0x80, 0) << "a server's frames are not masked";
    std::size_t length = byte(1) & 0x7F, head = 2;
    if (length == 126) {
      length = (std::size_t{byte(2)} << 8) | byte(3);
      head = 4;
    }
    EXPECT_LE(head + length, bytes.size());
    frames.push_back({byte(0) & 0x0F, std::string(bytes.substr(head, length))});
    bytes.remove_prefix(std::min(bytes.size(), head + length));
  }
  return frames;
}

QJsonObject json(const Frame& frame) {
  EXPECT_EQ(frame.opcode, 1);
  return QJsonDocument::fromJson(QByteArray::fromStdString(frame.payload)).object();
}

std::string text(std::string_view message) { return ws_client_frame(1, message); }

// A session with its WebSocket open, the hello and the first state taken.
class Page {
 public:
  Page() {
    session.receive(Handshake().text());
    EXPECT_TRUE(session.watchesRadio());
    session.radioChanged(RadioState{}, kChangedEverything);  // as the hub tells it then
    const std::string reply = session.takeReply();
    EXPECT_EQ(reply.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << reply;
    EXPECT_TRUE(session.upgraded());
  }
  // Sends one message (or frames) and gives what came back.
  std::vector<Frame> send(const std::string& bytes) {
    refused = session.receive(bytes);
    return frames_of(session.takeReply());
  }
  // The messages that came back, as JSON (text frames only).
  std::vector<QJsonObject> messages(const std::string& bytes) {
    std::vector<QJsonObject> out;
    for (const Frame& f : send(bytes))
      if (f.opcode == 1) out.push_back(json(f));
    return out;
  }

  WebSession session{RadioModel::Ft857, "127.0.0.1"};
  std::vector<std::string> refused;
};

int close_code(const Frame& frame) {
  EXPECT_EQ(frame.opcode, 8);
  return frame.payload.size() >= 2 ? (static_cast<std::uint8_t>(frame.payload[0]) << 8) |
                                         static_cast<std::uint8_t>(frame.payload[1])
                                   : -1;
}

TEST(WebSession, ServesItsPageOnlyToRequestsThatNameItsAddress) {
  struct Case {
    std::string request;
    std::string status;  // the status line's start
    const char* resource = nullptr;
    std::string type = {};
  };
  const Case cases[] = {
      {get("/"), "HTTP/1.1 200 ", ":/catdeck/web/index.html", "text/html; charset=utf-8"},
      {get("/app.js?v=2"), "HTTP/1.1 200 ", ":/catdeck/web/app.js",
       "text/javascript; charset=utf-8"},
      {get("/app.css", "localhost:8457"), "HTTP/1.1 200 ", ":/catdeck/web/app.css",
       "text/css; charset=utf-8"},
      {get("/manifest.webmanifest"), "HTTP/1.1 200 ", ":/catdeck/web/manifest.webmanifest",
       "application/manifest+json"},
      {get("/icon.svg"), "HTTP/1.1 200 ", ":/catdeck/web/icon.svg", "image/svg+xml"},
      {get("/favicon.ico"), "HTTP/1.1 404 "},
      {get("/../etc/passwd"), "HTTP/1.1 404 "},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1:8457\r\nContent-Length: 2\r\n\r\nhi", "HTTP/1.1 405 "},
      // A page of another site whose name it made point here (DNS rebinding).
      {get("/", "evil.example:8457"), "HTTP/1.1 403 "},
      {get("/", ""), "HTTP/1.1 400 "},
      {"\x16\x03\x01\x02\x00", "HTTP/1.1 400 "},  // TLS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    WebSession session(RadioModel::Ft857, "127.0.0.1");
    session.receive(c.request);
    EXPECT_FALSE(session.next().has_value());
    const std::string reply = session.takeReply();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    EXPECT_FALSE(session.upgraded());
    if (!c.resource) {
      EXPECT_TRUE(session.finished());  // an error closes the connection
      continue;
    }
    QFile file(c.resource);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string body = file.readAll().toStdString();
    EXPECT_FALSE(body.empty());
    EXPECT_NE(reply.find("\r\nContent-Type: " + c.type + "\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - body.size()), body);
    EXPECT_FALSE(session.finished());  // kept alive for the next file
  }

  // Several requests on one connection, in order; the page's files only.
  WebSession session(RadioModel::Ft857, "127.0.0.1");
  session.receive(get("/app.css") + get("/icon.svg") + get("/", kHost, "Connection: close\r\n"));
  const std::string reply = session.takeReply();
  EXPECT_LT(reply.find("text/css"), reply.find("image/svg+xml"));
  EXPECT_LT(reply.find("image/svg+xml"), reply.find("text/html"));
  EXPECT_TRUE(session.finished());
}

TEST(WebSession, OpensTheWebSocketOnlyForItsOwnPage) {
  struct Case {
    const char* what;
    Handshake handshake;
    std::string status;
  };
  const auto with = [](auto change) {
    Handshake h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"its own page", {}, "HTTP/1.1 101 "},
      {"another site's page", with([](Handshake& h) { h.origin = "http://evil.example"; }),
       "HTTP/1.1 403 "},
      {"its own address on another port",
       with([](Handshake& h) { h.origin = "http://127.0.0.1:8458"; }), "HTTP/1.1 403 "},
      {"no page at all", with([](Handshake& h) { h.origin.clear(); }), "HTTP/1.1 403 "},
      {"a rebound name, Origin to match", with([](Handshake& h) {
         h.host = "evil.example:8457";
         h.origin = "http://evil.example:8457";
       }),
       "HTTP/1.1 403 "},
      {"no key", with([](Handshake& h) { h.key.clear(); }), "HTTP/1.1 400 "},
      {"a key that is none", with([](Handshake& h) { h.key = "short"; }), "HTTP/1.1 400 "},
      {"another version", with([](Handshake& h) { h.version = "8"; }), "HTTP/1.1 400 "},
      {"no upgrade", with([](Handshake& h) { h.upgrade.clear(); }), "HTTP/1.1 400 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebSession session(RadioModel::Ft857, "127.0.0.1");
    EXPECT_FALSE(session.watchesRadio());  // fetching the page's files watches nothing
    EXPECT_FALSE(session.keepsKeyedFor().has_value());
    // A command right behind the handshake: carried out only once the socket is open.
    const std::vector<std::string> refused =
        session.receive(c.handshake.text() + text(R"({"cmd":"ptt","on":true})"));
    // The hub starts telling it the radio's state once it watches.
    EXPECT_EQ(session.watchesRadio(), c.status == "HTTP/1.1 101 ");
    if (session.watchesRadio()) session.radioChanged(RadioState{}, kChangedEverything);
    const std::string reply = session.takeReply();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    const bool open = c.status == "HTTP/1.1 101 ";
    EXPECT_EQ(session.upgraded(), open);
    EXPECT_EQ(session.next().has_value(), open);  // nothing carried out when refused
    EXPECT_EQ(refused.empty(), open);             // the hub reports why
    if (!open) {
      EXPECT_TRUE(session.finished());
      continue;
    }
    const std::size_t headEnd = reply.find("\r\n\r\n") + 4;
    EXPECT_NE(
        reply.substr(0, headEnd).find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
        std::string::npos)
        << reply.substr(0, headEnd);
    const std::vector<Frame> frames = frames_of(reply.substr(headEnd));
    ASSERT_EQ(frames.size(), 2u);
    const QJsonObject hello = json(frames[0]);
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["model"], "FT-857");
    EXPECT_EQ(hello["modes"].toArray().size(), static_cast<qsizetype>(kModes.size()));
    EXPECT_EQ(hello["bands"].toArray().first().toObject()["name"], "160m");
    EXPECT_EQ(hello["tones"].toArray().first().toDouble(), 67.0);
    EXPECT_EQ(hello["dcsCodes"].toArray().first().toInt(), 23);
    const QJsonObject state = json(frames[1]);
    EXPECT_EQ(state["type"], "state");
    EXPECT_EQ(state["full"], true);
    EXPECT_TRUE(state["radio"].toObject()["hz"].isNull());
    EXPECT_EQ(state["radio"].toObject()["portGone"], false);
    EXPECT_EQ(session.keepsKeyedFor(), WebSession::kKeepKeyedMs);
  }
}

TEST(WebSession, BadFramesAndMessagesAreToldAndEndTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
    int errors;     // error messages back
    int closeCode;  // 0: left open
  };
  std::string unmasked = text("{}");
  unmasked[1] = static_cast<char>(unmasked[1] & 0x7F);
  const std::string bad = text("not json");
  std::string badRun;
  for (int i = 0; i < WebSession::kMaxStrikes; ++i) badRun += bad;
  std::string goodBetween;
  for (int i = 0; i < WebSession::kMaxStrikes - 1; ++i) goodBetween += bad;
  goodBetween += text(R"({"cmd":"ptt-hold"})") + goodBetween;
  const Case cases[] = {
      {"an unmasked frame", unmasked, 1, 1002},
      {"a message over the bound", text(std::string(WebSession::kMaxMessage + 1, ' ')), 1, 1009},
      {"fragments over the bound together",
       ws_client_frame(1, std::string(3000, ' '), false) +
           ws_client_frame(0, std::string(3000, ' ')),
       1, 1009},
      {"a binary message", ws_client_frame(2, "{}"), 1, 1003},
      {"a continuation of nothing", ws_client_frame(0, "{}"), 1, 1002},
      {"a ping in pieces", ws_client_frame(9, "x", false), 1, 1002},
      {"not UTF-8", text("{\"cmd\":\"\xC3\x28\"}"), 1, 0},
      {"not JSON", bad, 1, 0},
      {"JSON but no object", text("[1,2]"), 1, 0},
      {"no command", text(R"({"hz":7000000})"), 1, 0},
      {"an unknown command", text(R"({"cmd":"format-eeprom"})"), 1, 0},
      {"an id that is no number", text(R"({"cmd":"ptt-hold","id":"x"})"), 1, 0},
      {"bad messages in a row", badRun, WebSession::kMaxStrikes, 1008},
      {"a good one between", goodBetween, 2 * (WebSession::kMaxStrikes - 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    const std::vector<Frame> back = page.send(c.bytes);
    int errors = 0;
    int closed = 0;
    for (const Frame& frame : back) {
      if (frame.opcode == 1) {
        const QJsonObject message = json(frame);
        EXPECT_TRUE(message["type"] == "error" || message["type"] == "failed");
        EXPECT_FALSE(message["message"].toString().isEmpty());
        ++errors;
      } else {
        closed = close_code(frame);
      }
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(closed, c.closeCode);
    EXPECT_EQ(page.session.finished(), c.closeCode != 0);
    EXPECT_GE(page.refused.size(), static_cast<std::size_t>(c.errors));  // the hub reports them
    EXPECT_FALSE(page.session.next().has_value());                       // nothing for the radio
  }
}

TEST(WebSession, PingsCloseAndFragmentsAsTheProtocolSays) {
  Page page;
  std::vector<Frame> back = page.send(ws_client_frame(9, "are you there"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].opcode, 10);
  EXPECT_EQ(back[0].payload, "are you there");

  // A message in three frames, a ping among them; and cut anywhere on its way.
  const std::string message = ws_client_frame(1, R"({"cmd":"tu)", false) + ws_client_frame(9, "") +
                              ws_client_frame(0, R"(ne","hz":7)", false) +
                              ws_client_frame(0, R"(100000,"id":4})");
  for (const char byte : message) page.session.receive(std::string(1, byte));
  back = frames_of(page.session.takeReply());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].opcode, 10);
  const std::optional<RadioRequest> request = page.session.next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->action, Action::SetFrequency);
  EXPECT_EQ(request->hz, 7'100'000);

  // The page closes: answered with its code; what it asked is still answered first.
  back = page.send(ws_client_frame(8, std::string("\x03\xE9", 2) + "bye"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(close_code(back[0]), 1001);
  EXPECT_FALSE(page.session.finished());  // the tune is under way
  page.session.complete({});
  EXPECT_EQ(page.session.takeReply(), "");  // nothing after the close
  EXPECT_TRUE(page.session.finished());
}

TEST(WebSession, CommandsBecomeRequestsAndValuesOutOfRangeSendNothing) {
  struct Case {
    std::string message;
    std::optional<RadioRequest> request;  // none: failed, with `why` in its message
    std::string why = {};
  };
  const Case cases[] = {
      {R"({"cmd":"tune","hz":7100000,"id":1})",
       RadioRequest{.action = Action::SetFrequency, .vfo = VfoTarget::Current, .hz = 7'100'000}},
      {R"({"cmd":"mode","mode":"USB","id":1})",
       RadioRequest{.action = Action::SetMode, .vfo = VfoTarget::Current, .mode = kModeUsb}},
      {R"({"cmd":"mode","mode":"FM-N","id":1})",
       RadioRequest{.action = Action::SetMode, .vfo = VfoTarget::Current, .mode = kModeFmNarrow}},
      {R"({"cmd":"vfo","vfo":"B","id":1})",
       RadioRequest{.action = Action::SwitchVfo, .vfo = VfoTarget::B}},
      {R"({"cmd":"split","on":true,"id":1})", RadioRequest{.action = Action::SetSplit, .on = true}},
      {R"({"cmd":"lock","on":false,"id":1})", RadioRequest{.action = Action::SetLock, .on = false}},
      {R"({"cmd":"ptt","on":true,"id":1})", RadioRequest{.action = Action::SetPtt, .on = true}},
      {R"({"cmd":"tune","hz":60000000,"id":1})", std::nullopt, "does not tune to 60000000 Hz"},
      {R"({"cmd":"tune","hz":-7,"id":1})", std::nullopt, "does not tune"},
      {R"({"cmd":"tune","hz":1e300,"id":1})", std::nullopt, "does not tune"},
      {R"({"cmd":"tune","hz":"7100000","id":1})", std::nullopt, "a frequency in Hz"},
      {R"({"cmd":"mode","mode":"WFM","id":1})", std::nullopt, "one of LSB, USB"},
      {R"({"cmd":"vfo","vfo":"C","id":1})", std::nullopt, "A or B"},
      {R"({"cmd":"split","on":1,"id":1})", std::nullopt, "true or false"},
      {R"({"cmd":"clarifier","on":true,"id":1})",
       RadioRequest{.action = Action::SetClarifier, .on = true}},
      {R"({"cmd":"clarifier-offset","hz":-500,"id":1})",
       RadioRequest{.action = Action::SetClarifierOffset, .hz = -500}},
      {R"({"cmd":"clarifier-offset","hz":10000,"id":1})", std::nullopt, "-9990 to 9990 Hz"},
      {R"({"cmd":"offset","hz":600000,"id":1})",
       RadioRequest{.action = Action::SetRepeaterOffset, .hz = 600'000}},
      {R"({"cmd":"offset","hz":-1,"id":1})", std::nullopt, "0 to 99990000 Hz"},
      {R"({"cmd":"shift","shift":"minus","id":1})",
       RadioRequest{.action = Action::SetRepeaterShift, .shift = RepeaterShift::Minus}},
      {R"({"cmd":"shift","shift":"up","id":1})", std::nullopt, "simplex, plus or minus"},
      {R"({"cmd":"tone","hz":88.5,"id":1})",
       RadioRequest{.action = Action::SetCtcssTone, .tone = 885}},
      {R"({"cmd":"tone","hz":88.6,"id":1})", std::nullopt, "CTCSS tones"},
      {R"({"cmd":"dcs","code":23,"id":1})", RadioRequest{.action = Action::SetDcsCode, .code = 23}},
      {R"({"cmd":"dcs","code":24,"id":1})", std::nullopt, "DCS codes"},
      {R"({"cmd":"tone-mode","mode":"encdec","id":1})",
       RadioRequest{.action = Action::SetToneMode, .toneMode = ToneMode::Ctcss}},
      {R"({"cmd":"tone-mode","mode":"loud","id":1})", std::nullopt, "off, enc, encdec, dec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Page page;
    const std::vector<QJsonObject> back = page.messages(text(c.message));
    const std::optional<RadioRequest> request = page.session.next();
    if (!c.request) {
      EXPECT_FALSE(request.has_value());
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(back[0]["type"], "failed");
      EXPECT_EQ(back[0]["id"], 1);
      EXPECT_NE(back[0]["message"].toString().toStdString().find(c.why), std::string::npos)
          << back[0]["message"].toString().toStdString();
      continue;
    }
    EXPECT_TRUE(back.empty());
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->action, c.request->action);
    EXPECT_EQ(request->vfo, c.request->vfo);
    EXPECT_EQ(request->hz, c.request->hz);
    EXPECT_EQ(request->mode, c.request->mode);
    EXPECT_EQ(request->on, c.request->on);
    EXPECT_EQ(request->shift, c.request->shift);
    EXPECT_EQ(request->tone, c.request->tone);
    EXPECT_EQ(request->code, c.request->code);
    EXPECT_EQ(request->toneMode, c.request->toneMode);
    EXPECT_FALSE(page.session.next().has_value());  // one at a time
    page.session.complete({});
    const std::vector<Frame> done = frames_of(page.session.takeReply());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(json(done[0]), (QJsonObject{{"type", "done"}, {"id", 1}}));
  }

  // A failure is told with the id and why.
  Page page;
  page.send(text(R"({"cmd":"ptt","on":true,"id":7})"));
  ASSERT_TRUE(page.session.next().has_value());
  page.session.complete({.failure = Failure::PortGone, .result = {}});
  const std::vector<Frame> failed = frames_of(page.session.takeReply());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(json(failed[0])["type"], "failed");
  EXPECT_EQ(json(failed[0])["id"], 7);
  EXPECT_EQ(json(failed[0])["message"], "the radio's port is not there");
}

TEST(WebSession, PttOffGoesAheadOfWhatThePageAskedBefore) {
  Page page;
  page.send(text(R"({"cmd":"tune","hz":7100000,"id":1})") +
            text(R"({"cmd":"mode","mode":"CW","id":2})") +
            text(R"({"cmd":"ptt","on":true,"id":3})"));
  ASSERT_EQ(page.session.next()->action, Action::SetFrequency);  // under way already
  const std::vector<Frame> overtaken = page.send(text(R"({"cmd":"ptt","on":false,"id":4})"));
  ASSERT_EQ(overtaken.size(), 1u);  // the PTT on it overtook is never carried out
  EXPECT_EQ(json(overtaken[0])["id"], 3);
  EXPECT_EQ(json(overtaken[0])["type"], "failed");
  page.session.complete({});
  const std::optional<RadioRequest> off = page.session.next();
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->action, Action::SetPtt);
  EXPECT_FALSE(off->on);
  page.session.complete({});
  EXPECT_EQ(page.session.next()->action, Action::SetMode);
}

TEST(WebSession, StateMessagesCarryOnlyWhatChanged) {
  Page page;
  RadioState state;
  state.shown = {1'407'400, kModeUsb};
  state.vfo[0] = state.shown;
  state.current = Vfo::A;
  page.session.radioChanged(state, kChangedFrequency | kChangedMode | kChangedVfo);
  std::vector<Frame> back = frames_of(page.session.takeReply());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(
      json(back[0]),
      (QJsonObject{
          {"type", "state"},
          {"full", false},
          {"radio", QJsonObject{{"hz", 14'074'000},
                                {"mode", "USB"},
                                {"narrow", false},
                                {"vfo", "A"},
                                {"vfoA", QJsonObject{{"hz", 14'074'000}, {"mode", "USB"}}}}}}));
  state.sMeter = 9;
  state.keyedBy = "wsjtx";
  page.session.radioChanged(state, kChangedMeter | kChangedKeyedBy);
  back = frames_of(page.session.takeReply());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(json(back[0])["radio"].toObject(), (QJsonObject{{"sMeter", 9}, {"keyedBy", "wsjtx"}}));
  page.session.radioChanged(state, kChangedMeter);  // told, but the same
  EXPECT_EQ(page.session.takeReply(), "");
  state.shown.mode = kModeFmNarrow;
  state.portGone = true;
  page.session.radioChanged(state, kChangedMode | kChangedPort);
  back = frames_of(page.session.takeReply());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(json(back[0])["radio"].toObject(),
            (QJsonObject{{"mode", "FM-N"}, {"narrow", true}, {"portGone", true}}));
  // What the radio cannot report, as the hub saw it set.
  state.settings.shift = RepeaterShift::Minus;
  state.settings.repeaterOffsetHz = 600'000;
  state.settings.toneMode = ToneMode::CtcssEncoder;
  state.settings.ctcssTone = 885;
  page.session.radioChanged(state, kChangedRepeater | kChangedTone);
  back = frames_of(page.session.takeReply());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(json(back[0])["radio"].toObject(),
            (QJsonObject{
                {"shift", "minus"}, {"offsetHz", 600'000}, {"toneMode", "enc"}, {"toneHz", 88.5}}));
}

}  // namespace
}  // namespace catdeck::hub
