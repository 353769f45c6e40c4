#pragma once

// flrig's XML-RPC, the face fldigi's rig control, Hamlib's FLRig backend and the programs written
// against flrig speak: HTTP/1.1 POSTs to /RPC2 (http.hpp), one XML-RPC call each (xmlrpc.hpp),
// answered with flrig's method names and value types. Plain C++ without I/O.

#include "protocol/radio_models.hpp"
#include "tools/hub/core/session.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

// The version main.get_version answers: Hamlib's FLRig backend picks its calls by it, and these
// are the ones this face serves.
inline constexpr std::string_view kFlrigVersion = "1.4.7";

// The names of the methods this face serves, as system.listMethods lists them.
std::vector<std::string> flrig_methods();

// A row of the face's method table (flrig.cpp): a method's name, what it does, the VFO it works
// on.
struct FlrigMethod;

// It serves what programs send, never what a web page makes the operator's browser send
// (head_status): a request refused from its head gets its status at once, its body not waited
// for, and nothing of it is carried out; receive() tells why it was forbidden.
class FlrigSession final : public Session {
 public:
  // `listenHost`: the address the face listens on, as the options give it ("127.0.0.1"), for
  // the Host names it answers (names_listen_address).
  FlrigSession(RadioModel model, std::string listenHost);

  std::vector<std::string> receive(std::string_view bytes) override;
  void inputEnded() override;
  std::optional<RadioRequest> next() override;
  void complete(const RadioOutcome& outcome) override;
  std::string takeReply() override;
  bool finished() const override;
  // A transmitter keyed over XML-RPC has no session to end with: closing the connection leaves
  // it keyed, within the TX limit.
  bool quit() const override { return true; }
  std::size_t pendingBytes() const override {
    return unfed_.size() + reader_.buffered() + queuedBytes_;
  }
  // Its whole requests not yet begun, and one more for a request on its way.
  std::size_t requestsWaiting() const override {
    return requests_.size() + (unfed_.size() + reader_.buffered() > 0 ? 1 : 0);
  }
  Receiving receiving() const override;
  void end(Ending why) override;

 private:
  // Takes the whole requests out of what came, so that they can be counted; a request refused
  // from its head stops the reading there.
  void take();
  // The next whole HTTP request.
  std::optional<HttpRequest> nextRequest();
  // A call read: answered here, or the request it needs of the radio (then `asked_` is set).
  std::optional<RadioRequest> call(const xmlrpc::Call& call, bool close);
  void respond(const std::string& body, bool close);
  void fault(const std::string& method, std::string_view text, bool close);

  RadioModel model_;
  std::string listenHost_;
  HttpRequestReader reader_;
  bool continued_ = false;            // kHttpContinue went out for the head the reader holds
  std::string refusal_;               // why a head was forbidden, for receive() to tell
  std::string unfed_;                 // what the reader had no room for yet
  std::deque<HttpRequest> requests_;  // whole, not yet begun
  std::size_t queuedBytes_ = 0;       // their bodies
  bool inputEnded_ = false;
  // Nothing more of its input is read: its last response closes the connection (the call asked
  // for that, or it is an error status).
  bool closed_ = false;
  std::string ready_;  // for takeReply
  // What the requests of a call carried out in several have read so far.
  struct Gathered {
    std::optional<Vfo> vfo;                          // GetVfo
    std::optional<bool> ptt;                         // GetPtt, with
    std::uint8_t power = 0;                          // the power out while transmitting
    std::optional<std::uint8_t> sMeter;              // GetStrength
    std::array<std::optional<RadioResult>, 2> vfos;  // a VFO's frequency (and mode), by index()
  };
  // The call whose request is being carried out: its method's row, whether its response closes
  // the connection, whether it is carried out in several requests; for those, its frequency,
  // the request out, how many are done, what they read and the next one for next() to give.
  struct Asked {
    const FlrigMethod* method;
    bool close;
    bool several = false;
    double hz = 0;
    RadioRequest out{};
    int done = 0;
    Gathered got{};
    std::optional<RadioRequest> following{};
  };
  std::optional<Asked> asked_;
  // The request that carries on a call of several, or finishes it (its answer or fault given).
  std::optional<RadioRequest> carryOn();
  // The lines of rig.get_info this client was given last (rig.get_info and rig.get_update
  // give them), for rig.get_update to give only those that changed since.
  struct InfoLines {
    std::string name, tx, frequency, mode, bandwidth, notch;
  };
  InfoLines shown_;
  // rig.get_info's lines from what a call read: all of them, or (for rig.get_update) those that
  // changed since the client was given them last; the controls' lines each time.
  std::string infoText(const Gathered& got, bool changedOnly);
};

}  // namespace catdeck::hub
