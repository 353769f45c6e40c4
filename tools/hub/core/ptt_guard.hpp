#pragma once

// Who keyed the transmitter over CAT, since when, and whether the hub owes the radio a PTT off:
// the hub's guard against a transmitter left keyed. A client that keyed and went away, a radio
// keyed longer than the TX limit, a PTT off lost with the radio's port: each leaves a release
// due, which the hub sends ahead of everything waiting. Plain C++ without I/O or time of its own.

#include "tools/hub/core/exchange.hpp"

#include <optional>

namespace catdeck::hub {

class PttGuard {
 public:
  // `limitMs`: a transmitter keyed longer is unkeyed; 0: never.
  explicit PttGuard(Millis limitMs) : limitMs_(limitMs) {}

  // True while a transmitter keyed over CAT has not been unkeyed.
  bool keyed() const { return keyedBy_.has_value(); }
  // Who keyed it: a client, or kNobody once that client has gone (or the hub keyed it).
  std::optional<ClientId> keyedBy() const { return keyedBy_; }
  static constexpr ClientId kNobody = 0;
  // True while the hub owes the radio a PTT off.
  bool releaseDue() const { return releaseDue_; }
  // True while the radio may be transmitting for a keying the hub knows of: it then refuses to
  // tune.
  bool mayTransmit() const { return keyedBy_ || releaseDue_; }

  // A PTT on went to the radio, written by `origin`.
  void keyedOn(ClientId origin, Millis now);
  // A PTT off went to the radio.
  void keyedOff();
  // The radio says it receives: unkeyed at its panel, or it refused to transmit. Ignored while a
  // release is due: the hub's PTT off still goes.
  void receiving();
  // The client went away. True when it was the one that keyed: the hub then releases the PTT
  // (release()) or leaves it keyed, as the client asked.
  bool gone(ClientId id);
  // The hub owes the radio a PTT off now (it queues it, or sends it when the port is back).
  void release() { releaseDue_ = true; }
  // A PTT off was lost with the radio's port while keyed: it is owed still.
  void pttOffLost();

  // When it was keyed (the first of a run of keyings), while keyed.
  std::optional<Millis> keyedAt() const {
    return keyedBy_ ? std::optional(keyedAt_) : std::nullopt;
  }
  // When the TX limit runs out, while it runs.
  std::optional<Millis> limitAt() const;

 private:
  Millis limitMs_;
  std::optional<ClientId> keyedBy_;
  Millis keyedAt_ = 0;
  bool releaseDue_ = false;
};

}  // namespace catdeck::hub
