#pragma once

// A network client's face: the protocol it speaks, read into typed requests (radio_request.hpp)
// and written back as its replies. The hub keeps one per network client and does the rest for
// every face alike: the turns on the radio's line, the shared reads and the cache, what it knows
// of the VFOs, a silent radio asked before a set goes out, PTT off first, the limit on a
// request's wait for its turn. Plain C++ without I/O.
//
// The hub hands it the client's bytes as they come (receive, inputEnded), asks it for the next
// request to carry out (next), carries that out and hands back its outcome (complete), and writes
// to the client what takeReply gives, in order.

#include "tools/hub/core/exchange.hpp"
#include "tools/hub/core/radio_request.hpp"
#include "tools/hub/core/radio_state.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

class Session {
 public:
  virtual ~Session() = default;

  // Bytes the client sent. Returns what of them it refused, a line of text each, for the hub to
  // report.
  virtual std::vector<std::string> receive(std::string_view bytes) = 0;
  // The client will send nothing more: what it sent last is taken as whole.
  virtual void inputEnded() = 0;

  // The next request to carry out on the radio. What the face answers itself, or refuses, it
  // answers on the way, in order. None while it waits for more of the client's input, once
  // finished(), and while a request it gave has not been completed.
  virtual std::optional<RadioRequest> next() = 0;
  // The outcome of the request next() gave last.
  virtual void complete(const RadioOutcome& outcome) = 0;
  // The reply bytes ready for the client since the last call, in order.
  virtual std::string takeReply() = 0;

  // True once nothing more of the client's input is to be carried out: it quit, its protocol
  // ends the connection there, or its input ended and all of it has been answered. It is closed
  // once its replies are written.
  virtual bool finished() const = 0;
  // True once it asked to go: when it goes, a transmitter it keyed is left keyed (only the TX
  // limit still holds), where going away otherwise releases it.
  virtual bool quit() const = 0;

  // Its input taken and not yet begun: in bytes, and in requests (the rig daemon's face counts
  // its lines); the hub counts each as one exchange on the radio's line when it bounds the
  // client's input by the radio's time.
  virtual std::size_t pendingBytes() const = 0;
  virtual std::size_t requestsWaiting() const = 0;

  // Where the client is in sending its next request, for the time limits its protocol sets on
  // that: nothing begun (or a protocol that sets none), its head coming, or its body.
  enum class Receiving { Nothing, Head, Body };
  virtual Receiving receiving() const { return Receiving::Nothing; }

  // Why the hub ends a connection of its own accord.
  enum class Ending {
    TooSlow,     // a request begun did not come whole in time (see receiving())
    Overloaded,  // the clients together hold more input than the hub keeps; this one the most
  };
  // The hub ends the connection: nothing more of the client's input is carried out, and the
  // request being carried out, if any, is over. Its last words to the client (an error status,
  // a last line) are given by takeReply, and finished() is true from then on.
  virtual void end(Ending why) = 0;

  // A client whose protocol keeps a transmitter it keyed alive by sending (a web page holding
  // PTT sends while the button is held): once it has sent no byte for this long while the
  // transmitter it keyed is keyed, the hub releases PTT as it does for a client gone. None: the
  // client keeps it keyed by its silence too (within the TX limit).
  virtual std::optional<Millis> keepsKeyedFor() const { return std::nullopt; }

  // A face that shows the radio, or tells its client of changes unasked: it is told once, as it
  // connects, everything the hub knows, then each change as the hub learns it (RadioState: from
  // the answers it reads for its clients and the sets that went out, and the hub's own reads
  // while anyone watches, HubConfig::watchPollMs); what it writes then is taken by takeReply.
  // However many watch, the radio's line carries the same.
  // A session may come to watch later (a web page, once its WebSocket is open): the hub asks
  // again after each of the client's inputs, and tells it everything then.
  virtual bool watchesRadio() const { return false; }
  virtual void radioChanged(const RadioState& state, unsigned changed) {
    (void)state;
    (void)changed;
  }
};

}  // namespace catdeck::hub
