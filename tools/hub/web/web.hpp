#pragma once

// The hub's browser face: one page (its HTML, script, style and icon built into the program) and
// one WebSocket at /ws on which the page is told the radio's state as it changes and sends its
// commands, one JSON object a text frame. HTTP requests are read by the flrig face's reader
// (http.hpp), the WebSocket's frames here (websocket.hpp): every connection is a session fed
// bytes like any other face's, so that an event costs the hub the same however many pages are
// open. Plain C++ but for Qt Core's JSON, SHA-1 and resources; no I/O.
//
// To the page: once, as the socket opens, {"type":"hello"} with the model, its modes (the
// radio's names: "CW-R", "FM-N"), bands, tuning steps, CTCSS tones, DCS codes and the tone
// squelch modes it takes ("off", "enc", "encdec", "dec", "dcs", "dcs-enc", "dcs-dec"), and
// {"type":"state","full":true,"radio":{...}} with every field (kStateFields in web.cpp; null
// where not known); then a state with "full":false and only the fields that changed, at each
// change the hub tells; {"type":"done","id":N} or {"type":"failed","id":N,"message":...} for
// each command; {"type":"error","message":...} for bad input.
// From the page, each command with an optional numeric "id": {"cmd":"tune","hz":N},
// {"cmd":"mode","mode":NAME}, {"cmd":"vfo","vfo":"A"|"B"}, {"cmd":"split"|"lock"|"ptt",
// "on":BOOL}, {"cmd":"clarifier","on":BOOL}, {"cmd":"clarifier-offset"|"offset","hz":N},
// {"cmd":"shift","shift":"simplex"|"plus"|"minus"}, {"cmd":"tone","hz":88.5},
// {"cmd":"dcs","code":23}, {"cmd":"tone-mode","mode":WORD},
// and {"cmd":"ptt-hold"} every 250 ms while PTT is held. A PTT off goes ahead of
// the commands the page sent before it, and a PTT on among them is not carried out.
//
// It serves only requests whose Host names its address (names_listen_address: no other site's
// page reaches it by a name of its own), and takes the WebSocket only from its own page (the
// handshake's Origin is the page's own). Bad input gets an error message; five in a row, a
// message over kMaxMessage bytes or a broken frame close the connection.

#include "protocol/radio_models.hpp"
#include "tools/hub/core/session.hpp"
#include "tools/hub/http/http.hpp"
#include "tools/hub/web/web_door.hpp"
#include "tools/hub/web/websocket.hpp"

#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

class WebSession final : public Session {
 public:
  // The longest message a page may send, in bytes.
  static constexpr std::size_t kMaxMessage = 4096;
  // Bad messages in a row before the connection is closed.
  static constexpr int kMaxStrikes = 5;
  // How long a page that keyed the transmitter may send nothing before the hub unkeys it: it
  // sends a heartbeat every 250 ms while PTT is held.
  static constexpr Millis kKeepKeyedMs = 1000;

  // `listenHost`: the address the face listens on, as the options give it ("127.0.0.1").
  // `entry`: its door; with one (a password is set), every page and the WebSocket need the
  // cookie a login at /login gives.
  WebSession(RadioModel model, std::string listenHost, WebEntry entry = {});

  std::vector<std::string> receive(std::string_view bytes) override;
  void inputEnded() override;
  std::optional<RadioRequest> next() override;
  void complete(const RadioOutcome& outcome) override;
  std::string takeReply() override;
  bool finished() const override;
  // A page that goes away while keyed is a fault whatever it said: the hub unkeys.
  bool quit() const override { return false; }
  std::size_t pendingBytes() const override;
  std::size_t requestsWaiting() const override;
  Receiving receiving() const override;
  void end(Ending why) override;
  std::optional<Millis> keepsKeyedFor() const override;
  // Once its WebSocket is open: a connection that only fetches the page's files, or that never
  // gets that far, is told nothing and costs the hub nothing at a change.
  bool watchesRadio() const override { return phase_ == Phase::WebSocket; }
  void radioChanged(const RadioState& state, unsigned changed) override;

  // True once the WebSocket is open.
  bool upgraded() const { return phase_ == Phase::WebSocket; }

 private:
  enum class Phase { Http, WebSocket };

  // What came while speaking HTTP: each whole request answered, until the handshake.
  void readHttp(std::vector<std::string>& refused);
  // One request: a file, the handshake, or an error status.
  void answerHttp(const HttpRequest& request, std::vector<std::string>& refused);
  void upgrade(const HttpRequest& request);
  // GET /login: the login page; POST /login: the password handed to the door, the answer
  // given once it has been checked (next()).
  void answerLogin(const HttpRequest& request, std::vector<std::string>& refused);
  // The login checked: to the page with its cookie, or to the login page again.
  void loginDecided();
  // A file built into the program, as the answer to `request`.
  void serveFile(const char* resource, std::string_view type, const HttpRequest& request);
  // What came on the WebSocket: each whole message acted on.
  void readFrames(std::vector<std::string>& refused);
  void message(const std::string& text, std::vector<std::string>& refused);
  // A command read: queued for the radio, or answered here.
  void command(const QJsonObject& object, const QJsonValue& id, std::size_t bytes,
               std::vector<std::string>& refused);
  // Bad input: the page is told why; kMaxStrikes in a row close the connection.
  void bad(const QJsonValue& id, const std::string& why, std::vector<std::string>& refused);
  void send(const QJsonObject& message);
  void closeSocket(WsClose code, std::string_view reason);
  void closeHttp(HttpStatus status);
  // The state message: every field (`full`) or only those changed since the last one.
  void tellState(bool full);

  RadioModel model_;
  std::string listenHost_;
  WebEntry entry_;
  // A login being checked, its verdict set by the door's callback; no other request is read
  // meanwhile.
  struct LoginWait {
    bool decided = false;
    std::optional<std::string> token;
  };
  std::shared_ptr<LoginWait> login_;
  Phase phase_ = Phase::Http;
  HttpRequestReader http_;
  std::string unfed_;  // what the HTTP reader had no room for yet
  WsReader ws_{kMaxMessage};
  bool inputEnded_ = false;
  bool closed_ = false;   // nothing more is read; the last reply ends the connection
  bool toldAll_ = false;  // the page has been sent the whole state once
  std::string ready_;     // for takeReply

  struct Command {
    RadioRequest request;
    QJsonValue id;  // undefined when the page gave none
    std::size_t bytes = 0;
  };
  std::deque<Command> commands_;  // read, not yet begun
  std::size_t commandBytes_ = 0;
  std::optional<Command> asked_;  // being carried out
  int strikes_ = 0;

  RadioState state_;   // what the hub knows, as last told
  QJsonObject shown_;  // the fields as the page was last told them
};

}  // namespace catdeck::hub
