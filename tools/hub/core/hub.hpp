#pragma once

// The hub's routing, queueing, caching and fault handling, without I/O. The program feeds it
// what arrives (bytes from the radio and from clients, clients coming and going, the radio's port
// vanishing and coming back) with the time, and carries out what it asks for: bytes to write to
// the radio or to a client, clients to close, lines to print. tick() lets time pass; the program
// calls it at nextDeadline(). Whose frame goes on the radio's line next, the exchange on it, the
// read cache and what it knows of the VFOs are pieces of their own (line_scheduler.hpp,
// radio_line.hpp, read_cache.hpp, vfo_knowledge.hpp).

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"
#include "tools/hub/core/cat_framer.hpp"
#include "tools/hub/core/exchange.hpp"
#include "tools/hub/core/input_budget.hpp"
#include "tools/hub/core/line_scheduler.hpp"
#include "tools/hub/core/ptt_guard.hpp"
#include "tools/hub/core/radio_line.hpp"
#include "tools/hub/core/radio_operation.hpp"
#include "tools/hub/core/radio_state.hpp"
#include "tools/hub/core/read_cache.hpp"
#include "tools/hub/core/report.hpp"
#include "tools/hub/core/session.hpp"
#include "tools/hub/core/vfo_knowledge.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace catdeck::hub {

inline constexpr ClientId kRadio = 0;  // the radio, as the target of a write
// What the program reads of one client's input before the others' turn.
inline constexpr std::size_t kSliceBytes = 512;

struct HubConfig {
  RadioModel model = kDefaultModel;
  // The radio's answer to a read, from when the frame went out.
  Millis timeoutMs = kAnswerLimitMs;
  Millis turnWaitMs = 2000;  // a network command waiting longer for its turn fails
  Millis cacheMs = 400;      // how long an answer serves the same read again; 0: never
  // While an exchange is on the line or frames wait for it, an answer this young serves the same
  // read, so that sets and PTT get the line; never shorter than cacheMs, and off when cacheMs is 0.
  Millis contendedCacheMs = 1000;
  // While the line is contended, a read that no answer serves goes ahead of the clients' turns
  // (behind the first lane's PTT offs and the hub's own frames), so that a client that reads now
  // and then is answered in about one exchange however many clients keep the line busy; at most
  // one such read in this many exchanges, so that reads ahead take at most that share of the
  // line and sets and PTT keep the rest; up to readAheadBurst of them may go one after another
  // when as many have not gone before. 0: no read goes ahead.
  int readAheadSpacing = 4;
  int readAheadBurst = 4;
  Millis txLimitMs = 300'000;  // a transmitter keyed over CAT longer is unkeyed; 0: never
  Millis txMeterGapMs = 20;    // after a 0xBD answer's first byte, the wait for a second
  // After a silence, how long the radio must have been quiet before its bytes are answers again:
  // until then they may be late answers to what it was asked while it seemed silent.
  Millis resyncQuietMs = 250;
  // How much of the radio's time a client may have waiting before the hub reads no more of its
  // input: its writer is then slowed as the radio's line would slow it.
  Millis queueMs = 2000;
  Millis exchangeMs = 80;  // one exchange on the line, until exchanges have been timed
  // A network client's input read but not yet carried out, in bytes: past it, the hub reads no
  // more of it until some has been carried out. It holds a whole request of every face (flrig's
  // largest is 72 KiB), so that no client waits for room that never comes.
  std::size_t maxPendingBytes = 128 * 1024;
  // All network clients' input read and not yet carried out: past it, the hub ends the
  // connections that hold the most (the longest idle first among equals) until they hold at most
  // three quarters of it, so that no client's input ever stops the hub reading another's.
  std::size_t maxTotalPendingBytes = 8 * 1024 * 1024;
  // A request begun must be whole this long after its first byte, and its body may pause no
  // longer between two bytes; else its connection is ended (for the faces whose protocol has
  // requests with a head, see Session::receiving).
  Millis requestMs = 10'000;
  // What the radio said or was set to this long ago, with no other client's set since, it
  // surely holds still: a set to that is not sent, and a read of the current VFO or of split is
  // answered from it.
  Millis sureMs = 1000;
  // A network client that chose a VFO with `V` and sent nothing more for this long has left it
  // chosen: the radio goes there.
  Millis burstEndMs = 500;
  // While a session watches the radio (Session::watchesRadio), the hub reads what it shows this
  // often itself: the frequency read, then the RX status while receiving or the TX status while
  // transmitting, one at a time when the line has nothing else to carry, each left out when
  // its answer came this lately anyway (another client read it). One pace however many watch,
  // four times slower while the radio seems silent or off, none while its port is gone. 0: the
  // hub reads nothing for them.
  Millis watchPollMs = 0;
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

  // A program on a virtual CAT port: five-byte frames, raw answers.
  ClientId connectPort(const std::string& name);
  // A network client, read and answered by the session its face made for it.
  ClientId connect(std::unique_ptr<Session> session, const std::string& name);
  // How a client went: it closed as its protocol lets it (a transmitter it keyed stays keyed if
  // it asked to go), or its connection failed (a reset, an error: PTT is released whatever it
  // asked).
  enum class Departure { Closed, Failed };
  void disconnect(ClientId id, Millis now, Departure how = Departure::Closed);
  // Bytes the program read from a client at `now`: they were waiting then, however long the
  // program took to get to them, so they are no gap in what the client wrote.
  void fromClient(ClientId id, const std::uint8_t* data, std::size_t size, Millis now);
  // The program read everything waiting from a virtual port at `now` and found nothing. A partial
  // frame is dropped only once the port has been seen empty for longer than the radio's frame
  // gap.
  void portEmpty(ClientId id, Millis now);
  // The bytes of a virtual port can no longer be framed (two programs' bytes mixed): what it has
  // of a frame is dropped, and its bytes are dropped until the port has been seen empty for
  // longer than the frame gap, where a frame starts again.
  void resync(ClientId id, Millis now);
  // A network client sent all it will send (it shut down its side): its requests are carried
  // out, their replies sent, and then it is closed.
  void inputEnded(ClientId id, Millis now);
  // Something its session waited for outside the radio has finished (a check the program ran
  // elsewhere for it): the session is asked again for its replies and requests, as after the
  // client's bytes. A client gone, closing or not a network client is left alone.
  void wake(ClientId id, Millis now);
  // False while the client has as much waiting as it may: the program reads none of its input
  // until this is true again, so that its writer waits.
  bool wantsInput(ClientId id) const;
  // The clients whose wantsInput() has changed since the last call, with its value now; a client
  // not named keeps what it had (a new client is read). Costs what changed, not how many clients
  // there are: the program acts on these instead of asking every client after every event.
  std::vector<std::pair<ClientId, bool>> takeInputChanges();
  // The program found, about to read a client, that the hub wants none of its input now (the
  // line got busier since it last asked), and reads none until takeInputChanges says so. For a
  // virtual port its writers wait meanwhile, and no gap runs.
  void notReading(ClientId id);
  // How many bytes of a virtual port's input the hub takes now: the rest of the frames it may
  // have waiting.
  std::size_t inputRoom(ClientId id) const;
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
  std::optional<Millis> nextDeadline();
  // True while a transmitter keyed over CAT has not been unkeyed.
  bool keyed() const { return ptt_.keyed(); }
  // How long the radio's line has carried exchanges, in total.
  Millis busyMs() const { return line_.busyMs(); }
  // The longest a client's frame waited for the line, from when the hub read it to when it went.
  Millis longestWaitMs() const { return longestWaitMs_; }
  // The name a client connected with.
  std::string nameOf(ClientId id) const;
  // What the hub has learnt of the radio; sessions that watch it are told each change.
  const RadioState& radioState() const { return state_.state(); }

  // What to do since the last call: writes in order, clients to close after their writes,
  // lines to print.
  std::vector<Write> takeWrites();
  std::vector<ClientId> takeClosing();
  std::vector<Report> takeReports();

 private:
  struct Client;

  Client* find(ClientId id);
  const Client* find(ClientId id) const;
  void report(std::string event, ClientId client, std::string text);
  void write(ClientId to, std::vector<std::uint8_t> bytes);

  void catBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now);
  void netBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now);
  // Reports a partial frame of `bytes` dropped (none when 0).
  void dropped(Client& client, std::size_t bytes, const char* why);
  // Carries out the network client's requests one after another, as far as it can now: until
  // one waits for the radio's line, or its session has nothing more to ask.
  void runSession(Client& client, Millis now);
  void continueOperation(Client& client, Millis now);
  void finishOperation(Client& client);

  // Queues a frame for the radio on behalf of a client, joining the same read already on the
  // line or next in another client's turn when it can. A PTT off goes to the first lane, and
  // so does a read let ahead (readAheadSpacing).
  void submit(Client& client, const CatFrame& frame, Millis now);
  // True when a read the client asks now, with nothing of its own waiting and inside no
  // sequence, goes ahead of the turns: the line is contended and reads ahead have had no more
  // than their share of it.
  bool readGoesAhead(const Client& client, Millis now);
  // Whether a frequency set sent now is taken: the radio is known to receive (the radio refuses
  // to tune while it transmits). Refused only when both the hub keyed it and it said lately that
  // it transmits: keyed at its mic, or unkeyed by its own time-out, it might tune.
  ReadCache::Tuning radioTunes(Millis now) const;
  // True while an exchange is on the line or clients' turns wait for it: the line is the
  // bottleneck. (A read that comes only after the first lane or a retry goes next anyway.)
  bool contended() const;
  void awaitAnswer(Client& client, const ExchangePtr& ex);
  // The client no longer waits for `ex`; a read nobody waits for is not sent.
  void stopAwaiting(ClientId id, Exchange& ex);
  // The answer a moment ago to the same read, unless the asker has a set command of its own
  // waiting (its read must see it) or the hub has.
  std::optional<std::vector<std::uint8_t>> cached(const Client& asker, const CatFrame& frame,
                                                  Millis now) const;
  // `failure`: none when answered.
  void deliver(Exchange& exchange, std::optional<Failure> failure, Millis now);
  // Puts the next exchange on the line: the first lane (PTT off, the hub's own frames), then one
  // of a client that holds the line for a sequence, else the client whose turn it is.
  void startNext(Millis now);
  // The client whose frame goes next (the scheduler's pick, once a hold that is over has ended).
  std::optional<ClientId> nextInTurn();
  // What an exchange the line is done with means to its askers and to what the hub knows.
  void exchangeEnded(const RadioLine::Ended& ended, Millis now);
  void releasePtt(const char* event, const std::string& why, Millis now);
  // The virtual port's client no longer waits for answers it asked for before.
  void stopAwaitingAll(Client& client);
  void queuePttOff();
  // Takes the client out of every exchange it awaits, and drops what of its own is not to go.
  void dropRequests(ClientId id);
  // Erases a gone client for good.
  void forgetClient(ClientId id);
  // How many clients share the line, for the bound on what each may have waiting: those with
  // frames waiting now, or the most there were within the last queueMs. Clients that have just
  // been answered write again in a moment; a writer read in that moment would otherwise be let
  // queue as if it had the line to itself, and its last frames would wait a turn of every
  // client each.
  std::size_t busyClients() const;
  void noteBusy(Millis now);
  // Tells the budget what the client's session holds now: asked after each step.
  void account(Client& client);
  // Past the budget of all clients' input, ends the connections that hold the most.
  void shed(Millis now);
  // Ends a network client's connection of the hub's own accord: nothing more of its input is
  // carried out, its session says its last words, and it is closed once they are written.
  void end(Client& client, Session::Ending why, const std::string& reason);
  // The client's deadline and whether the hub wants its input may have changed: both are looked
  // at again before the program next asks (refresh).
  void touch(ClientId id);
  void touch(Client& client);
  // Looks again at the clients touched since the last time, and after a change on the line at
  // those whose input is held: their deadlines and whether the hub wants their input.
  void refresh();
  // The next time tick() has something to do for the client, if any: its turn's wait running
  // out, its burst ending, its partial frame's gap, its request's time limit.
  std::optional<Millis> deadlineOf(const Client& client) const;
  // The client's session watches the radio from now on, when it asks to and did not: it is told
  // everything known, then each change.
  void watchIfItAsks(Client& client);
  // Tells the sessions that watch the radio what changed (nothing when `changed` is 0).
  void tell(unsigned changed);
  // Tells who keys the transmitter now.
  void tellKeyed();
  // How many frames a virtual port may have waiting now: as many as the line carries within
  // queueMs, given the clients that share it.
  std::size_t framesAllowed(ClientId id) const;
  // What tick() does for one client whose deadline came.
  void due(Client& client, Millis now);
  // The client keys the transmitter and its face keeps it keyed only while it sends
  // (Session::keepsKeyedFor): when PTT is released for its silence.
  std::optional<Millis> keptKeyedUntil(const Client& client) const;
  // When the hub's own read for the watching sessions goes next, if the line is free for it
  // then; and queues it (true) when that is now.
  std::optional<Millis> watchReadAt() const;
  bool queueWatchRead(Millis now);
  // True while the hub takes the radio for silent or off: a set is then not sent.
  bool radioSeemsOff() const { return line_.silent() || poweredOff_; }

  // What the hub knows of the radio, as a request of `asker` sees it at `now`.
  RadioFacts radioFacts(ClientId asker, Millis now) const;
  // The client left a VFO chosen: the radio goes there (the hub's own toggle, next out).
  void leaveOnChosenVfo(Client& client);
  // True while the exchange on the line carries the answer the client awaits.
  bool answerOnLine(ClientId id) const;
  // Forgets a client that is gone once nothing of its own waits any more.
  void forgetIfDone(ClientId id);
  // The two clocks tick() acts on, asked by nextDeadline() too, so that no deadline passes
  // without its action: a network command's wait for its turn (a PTT off's never runs out), and
  // the end of the burst of a client that chose a VFO.
  bool turnWaitRuns(ClientId id, const Client& client) const;
  static bool burstCanEnd(const Client& client);

  HubConfig config_;
  std::map<ClientId, std::unique_ptr<Client>> clients_;
  ClientId nextId_ = 1;
  LineScheduler scheduler_;
  RadioLine line_;
  ReadCache cache_;
  bool portPresent_ = true;
  bool awaited_ = false;     // the port was never there
  bool poweredOff_ = false;  // a power-off frame went out and no power-on since
  VfoKnowledge vfos_;
  InputBudget budget_;
  RadioStateKeeper state_;
  PttGuard ptt_;
  std::vector<ClientId> watchers_;  // clients whose session watches the radio
  // The reads of the watch round under way still to go, when it began, and when the next
  // begins; when each of the reads it makes was last answered to a client outside a sequence.
  std::vector<std::uint8_t> watchRound_;
  Millis watchRoundAt_ = 0;
  Millis nextWatchRoundAt_ = 0;
  std::map<std::uint8_t, Millis> heardAt_;
  std::size_t busyLately_ = 0;  // the most clients with frames waiting lately, and when
  Millis busyLatelyAt_ = 0;
  // Reads that may go ahead of the turns now, and when that was counted: one more each
  // readAheadSpacing exchanges, up to readAheadBurst.
  double readsAhead_;
  Millis readsAheadAt_ = 0;
  Millis longestWaitMs_ = 0;
  // Each client's next deadline, soonest first: tick() and nextDeadline() look only at the front.
  std::set<std::pair<Millis, ClientId>> deadlines_;
  std::vector<ClientId> touched_;
  std::set<ClientId> held_;   // clients whose input the hub wants none of, as last told
  bool lineChanged_ = false;  // the held ones are looked at again
  std::vector<std::pair<ClientId, bool>> inputChanges_;

  std::vector<Write> writes_;
  std::vector<ClientId> closing_;
  std::vector<ClientId>
      goneWithLastReadDropped_;  // gone clients whose last queued read was dropped
  std::vector<Report> reports_;
};

}  // namespace catdeck::hub
