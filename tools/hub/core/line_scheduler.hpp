#pragma once

// Which exchange goes on the radio's line next, of those waiting: the first lane (PTT offs, then
// the hub's own frames and the reads it lets ahead) before any client; then the client that holds
// the line for a sequence; else the client whose turn it is, in fair turns: the one whose next turn
// starts earliest goes first, so that a client that has been quiet goes before those that keep the
// line busy. Each client's frames wait in its own queue, in order; a read nobody waits for any more
// is dropped there and never comes up. Picking the next costs the same however much is queued,
// and looks only at the clients with frames waiting.
// Plain C++ without I/O or time; it knows the clients by their ids only, and the hub tells it when
// a client's hold ends.

#include "protocol/cat_frame.hpp"
#include "tools/hub/core/exchange.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace catdeck::hub {

class LineScheduler {
 public:
  // The first lane.
  bool firstEmpty() const { return first_.empty(); }
  // True when the first lane's next frame is a PTT off, which goes out whatever else waits.
  bool pttOffFirst() const;
  // The hub's own PTT off: next, ahead of everything waiting.
  void putAhead(ExchangePtr ex);
  // A client's PTT off: next after the PTT offs already waiting. A PTT on that the client queued
  // before it goes just before it, with what the client queued before that PTT on, in order: the
  // transmitter keys as the client asked (on the frequency it set first, say) and ends up unkeyed.
  void putPttOff(ClientId id, ExchangePtr ex);
  // The hub's own frame, or a client's read let ahead of the turns, after what the first lane
  // holds.
  void putFirst(ExchangePtr ex);
  // A read let ahead that nobody waits for any more leaves the first lane unsent.
  void dropAhead(const Exchange& ex);
  // The first lane's next frame, for the line.
  ExchangePtr takeFirst();
  // All the first lane holds, in order, taken out of it.
  std::deque<ExchangePtr> takeFirstLane();

  // The clients' queues.
  // Queues a client's frame behind the ones it queued before.
  void enqueue(ClientId id, ExchangePtr ex);
  // How many of the client's frames are still to go, in its queue and in the first lane.
  std::size_t framesToGo(ClientId id) const;
  // How many clients have frames waiting.
  std::size_t backlog() const { return busy_.size(); }
  // True while the client's queue or the first lane holds a set command not yet sent: a read
  // the client asks now comes after it.
  bool setsAhead(ClientId id) const;
  // The frames still to go in the client's queue, in order.
  std::vector<ExchangePtr> queued(ClientId id) const;
  // The exchange in the first lane or next in some client's turn that carries `frame` and holds
  // no line, if any: the same read can serve another asker.
  ExchangePtr nextWith(const CatFrame& frame) const;
  // A queued frame will not go out (a read nobody waits for, a set whose request is over).
  void drop(Exchange& ex);
  // Takes all of the client's frames out of its queue and gives back those still to go.
  std::vector<ExchangePtr> clear(ClientId id);
  // Forgets a client that is gone and has no frame waiting.
  void remove(ClientId id) {
    lanes_.erase(id);
    busy_.erase(id);
  }

  // Turns.
  // The client whose frame goes next, if any: the client that holds the line while it has
  // frames waiting (and nobody while it has none: no other frame enters its sequence); else
  // the client whose turn starts earliest; among equals, the one whose next frame has waited
  // longest, and among those the first after the one served last.
  std::optional<ClientId> nextInTurn() const;
  // The next frame in the client's queue.
  const ExchangePtr& front(ClientId id) const;
  // Takes the client's next frame for the line: its turn. A frame that holds the line makes the
  // client its holder.
  ExchangePtr takeTurn(ClientId id);
  // Takes the client's next frame out of its queue without sending it: no turn.
  void withdraw(ClientId id);
  // The client gave up waiting for its turn: a turn given up is a turn had.
  void turnGivenUp(ClientId id);

  // The client holding the line for its sequence, if any.
  std::optional<ClientId> holder() const { return holder_; }
  // The client's sequence is over, or it is gone: it holds the line no more.
  void endHold(ClientId id);
  void endHold() { holder_.reset(); }

 private:
  struct Lane {
    std::deque<ExchangePtr> queue;  // neither its first nor its last frame is dropped
    std::size_t live = 0;           // frames still to go
    std::size_t sets = 0;           // of them, set commands
    std::size_t first = 0;          // its frames in the first lane
    // Fair turns: the turn it starts its next exchange at, and the one after its last.
    std::uint64_t turnStart = 0;
    std::uint64_t turnEnd = 0;
  };

  void added(ClientId id, Lane& lane, const Exchange& ex);
  // A client's frame enters or leaves the first lane (the hub's own are nobody's).
  void firstIn(const Exchange& ex);
  void firstOut(const Exchange& ex);
  void removed(ClientId id, Lane& lane, const Exchange& ex);
  // Drops dropped frames from both ends of the queue.
  static void trim(Lane& lane);

  // The first lane: PTT offs, then the hub's own frames; ahead of every client's turn.
  std::deque<ExchangePtr> first_;
  std::size_t firstSets_ = 0;  // set commands in the first lane
  std::map<ClientId, Lane> lanes_;
  // The clients with frames still to go: what picking the next turn looks at, however many
  // clients are connected and idle.
  std::set<ClientId> busy_;
  ClientId lastTurn_ = 0;           // the client whose exchange went out last
  std::uint64_t turnClock_ = 0;     // the turn of the client served last
  std::optional<ClientId> holder_;  // holds the line for its sequence
};

}  // namespace catdeck::hub
