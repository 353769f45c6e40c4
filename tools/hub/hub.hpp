#pragma once

// The hub's routing, queueing, caching and fault handling, without I/O. The program feeds it
// what arrives (bytes from the radio and from clients, clients coming and going, the radio's port
// vanishing and coming back) with the time, and carries out what it asks for: bytes to write to
// the radio or to a client, clients to close, lines to print. tick() lets time pass; the program
// calls it at nextDeadline().

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "tools/hub/report.hpp"
#include "tools/hub/rigctl.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace catdeck::hub {

using Millis = std::int64_t;  // a monotonic clock, in milliseconds
using ClientId = int;
inline constexpr ClientId kRadio = 0;  // the radio, as the target of a write

enum class ClientKind {
  Cat,  // a virtual CAT port: five-byte frames, raw answers
  Net,  // the rig daemon's text protocol
};

struct HubConfig {
  RadioModel model = RadioModel::Ft857;
  Millis timeoutMs = 300;      // the radio's answer to a read, from when the frame went out
  Millis turnWaitMs = 2000;    // a network command waiting longer for its turn fails
  Millis cacheMs = 400;        // how long an answer serves the same read again; 0: never
  Millis txLimitMs = 300'000;  // a transmitter keyed over CAT longer is unkeyed; 0: never
  Millis txMeterGapMs = 20;    // after a 0xBD answer's first byte, the wait for a second
  // After a silence, how long the radio must have been quiet before its bytes are answers again:
  // until then they may be late answers to what it was asked while it seemed silent.
  Millis resyncQuietMs = 250;
  std::size_t maxQueuedFrames = 65'536;  // of one virtual port; past it the port is cut off
  std::size_t maxLine = 4096;            // a longer network line is dropped
  std::size_t maxPendingLines = 65'536;  // of one network client; past it it is cut off
  // A network client that chose a VFO with `V` and sent nothing more for this long has left it
  // chosen: the radio goes there.
  Millis burstEndMs = 500;
};

struct Write {
  ClientId to;  // kRadio or a client
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Write&, const Write&) = default;
};

class Hub {
 public:
  explicit Hub(HubConfig config = {});
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  ClientId connect(ClientKind kind, const std::string& name);
  void disconnect(ClientId id, Millis now);
  void fromClient(ClientId id, const std::uint8_t* data, std::size_t size, Millis now);
  void fromRadio(const std::uint8_t* data, std::size_t size, Millis now);
  void radioLost(const std::string& reason, Millis now);
  // The radio's port is not there yet, at the start: as while it is lost, but nothing is
  // reported, here or when it comes (the program says where it waits and where it serves).
  void radioAwaited();
  void radioBack(Millis now);
  void tick(Millis now);

  // The frame the hub last asked to write to the radio has left the port at `now`: the time
  // the radio may take counts from then.
  void frameSent(Millis now);

  // When tick() has something to do next, if ever.
  std::optional<Millis> nextDeadline() const;
  // True while a transmitter keyed over CAT has not been unkeyed.
  bool keyed() const { return keyedBy_.has_value(); }
  // How long the radio's line has carried exchanges, in total.
  Millis busyMs() const { return busyMs_; }
  // The name a client connected with.
  std::string nameOf(ClientId id) const;

  // What to do since the last call: writes in order, clients to close after their writes,
  // lines to print.
  std::vector<Write> takeWrites();
  std::vector<ClientId> takeClosing();
  std::vector<Report> takeReports();

 private:
  struct Client;
  struct Exchange;

  Client* find(ClientId id);
  const Client* find(ClientId id) const;
  void report(std::string event, ClientId client, std::string text);
  void write(ClientId to, std::vector<std::uint8_t> bytes);

  void catBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now);
  void netBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now);
  void dropPartial(Client& client, const char* why);
  void runLines(Client& client, Millis now);
  void continueOperation(Client& client, Millis now);
  void finishOperation(Client& client);

  // Queues a frame for the radio on behalf of a client, joining the same read already on the
  // line or next in another client's turn when it can.
  void submit(Client& client, const CatFrame& frame);
  void cutOff(Client& client, const std::string& what);
  // The answer a moment ago to the same read, unless the asker has a set command of its own
  // waiting (its read must see it) or the hub has.
  std::optional<std::vector<std::uint8_t>> cached(const Client& asker, const CatFrame& frame,
                                                  Millis now) const;
  // A set command goes to the radio: the answers it may change are old.
  void invalidate(std::uint8_t setOpcode);
  // `failure`: 0 when answered, else the error code for network clients.
  void deliver(Exchange& exchange, int failure, Millis now);
  // Puts the next exchange on the line: the hub's own first, then one of a client that holds the
  // line for a sequence, else the next client in turn that has something waiting.
  void startNext(Millis now);
  // The radio's time for the exchange on the line counts from `now`.
  void timeCurrent(Millis now);
  Client* nextInTurn();
  void completeCurrent(int failure, Millis now);
  void releasePtt(const char* event, const std::string& why, Millis now);
  // The virtual port's client no longer waits for answers it asked for before.
  void abandon(ClientId id);
  void queuePttOff();
  void forget(ClientId id);

  // What the hub knows of the VFOs, as a request of this client sees it.
  HubFacts factsFor(const Client& client) const;
  // The VFO knowledge kept in step with what goes to the radio and what it answers.
  void observeSent(const Exchange& exchange);
  void observeAnswer(const Exchange& exchange);
  // The client left a VFO chosen: the radio goes there (the hub's own toggle, next out).
  void leaveOnChosenVfo(Client& client);
  // Drops the exchange from whichever queue holds it when nobody waits for it any more.
  void dropUnwanted();
  bool waitsOnLine(ClientId id) const;

  HubConfig config_;
  std::map<ClientId, std::unique_ptr<Client>> clients_;
  ClientId nextId_ = 1;
  std::deque<std::unique_ptr<Exchange>> own_;  // the hub's own frames (PTT off): first out
  std::unique_ptr<Exchange> current_;
  std::unique_ptr<Exchange> retry_;   // a read whose answer could not be told from a late one
  std::optional<Millis> quietUntil_;  // the radio spoke after a silence: wait until it is quiet
  ClientId lastTurn_ = 0;             // the client whose exchange went out last
  std::optional<ClientId> holder_;    // holds the line for its sequence
  std::map<std::uint64_t, std::pair<Millis, std::vector<std::uint8_t>>> cache_;
  bool portPresent_ = true;
  bool awaited_ = false;     // the port was never there
  bool silent_ = false;      // a read timed out and nothing has answered since
  bool poweredOff_ = false;  // a power-off frame went out and no power-on since
  std::size_t stray_ = 0;
  std::optional<ClientId> keyedBy_;  // 0: keyed by a client that has gone, or by the hub
  Millis keyedAt_ = 0;
  bool releasing_ = false;  // the hub's PTT off waits to go out
  VfoFacts vfos_;           // as the radio is now
  // A client's request that toggled away from the current VFO and will toggle back: until then
  // requests see the VFOs as they will be again.
  std::optional<ClientId> awayBy_;
  Millis busyMs_ = 0;

  std::vector<Write> writes_;
  std::vector<ClientId> closing_;
  std::vector<Report> reports_;
};

}  // namespace catdeck::hub
