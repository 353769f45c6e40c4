#pragma once

// What the hub knows of the radio's VFOs, kept in step with the frames that go to the radio and
// the answers that come back: which VFO is current and what each holds, so that a request on
// the VFO that is not current can be answered without the radio. Plain C++ without I/O.

#include "protocol/cat_frame.hpp"
#include "protocol/radio_models.hpp"
#include "tools/hub/core/exchange.hpp"
#include "tools/hub/core/radio_request.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace catdeck::hub {

// One VFO's frequency and mode, as a 0x03 read answers them.
using FrequencyAnswer = std::array<std::uint8_t, 5>;

// What the hub knows of the radio's VFOs: which one is current, and what each holds. Learned
// whenever a VFO is current and kept only while the hub sees every change.
struct VfoFacts {
  std::optional<Vfo> current;
  std::array<std::optional<FrequencyAnswer>, 2> known;  // by index(Vfo)
  std::optional<bool> split;

  // Which of these the radio is sure to hold still, for the client that asks: each was learnt
  // (from an answer, or a frame that went out) lately, and no other client's set has gone out
  // since (the current VFO also while the frequency read says what it held). A set to what the
  // radio holds for sure is not sent; a read of it is answered.
  struct Sure {
    bool current = false;
    std::array<bool, 2> known = {};
    bool split = false;
  };
  Sure sure;

  std::optional<FrequencyAnswer>& of(Vfo vfo) { return known[index(vfo)]; }
  const std::optional<FrequencyAnswer>& of(Vfo vfo) const { return known[index(vfo)]; }
  // What the VFO holds, when the radio is sure to hold it still.
  std::optional<FrequencyAnswer> surely(Vfo vfo) const {
    return sure.known[index(vfo)] ? of(vfo) : std::nullopt;
  }
};

// The VFO the radio is on, from the two bytes a read at its VFO byte's address answers
// (eeprom_vfo, eeprom_read_address).
Vfo current_vfo(RadioModel model, const std::array<std::uint8_t, 2>& answer);

class VfoKnowledge {
 public:
  explicit VfoKnowledge(RadioModel model) : model_(model) {}

  // The VFOs as the radio has them now.
  const VfoFacts& radio() const { return vfos_; }
  // The VFOs as requests see them: while a request has toggled away from the current VFO and
  // will toggle back, as they will be again. With `asker`, which of them the radio is sure to
  // hold still for it at `now`: learnt within `sureMs`, and no other client's set since.
  VfoFacts seen() const;
  VfoFacts seen(ClientId asker, Millis now, Millis sureMs) const;

  // `frame` went to the radio at `now`, written by `origin`. `togglesBack`: it is a request's,
  // whose frames toggle away from the current VFO and back. `transmitting`: the transmitter is
  // keyed, and the radio refuses to change a VFO's frequency or mode.
  void sent(const CatFrame& frame, ClientId origin, bool togglesBack, bool transmitting,
            Millis now);
  // The radio answered `read` at `now`. True when the answer shows that it was switched to the
  // other VFO at its panel: either VFO may have been tuned meanwhile, and neither is known any
  // more.
  bool answered(const CatFrame& read, const std::vector<std::uint8_t>& answer, Millis now);
  // The client's request is over, or the client is gone: where the radio is now is where it
  // stays.
  void settled(ClientId id);
  // Nothing is known any more (the radio's port was lost: another radio may come back, or this
  // one changed meanwhile).
  void forget();

 private:
  // When a fact was learnt: the time, and the count of frames that had gone out by then.
  struct Learnt {
    Millis at = 0;
    std::uint64_t frames = 0;
  };
  void learnt(Learnt& fact, Millis now) const { fact = {now, frames_}; }
  // True when the fact is young enough and no client but `asker` has set anything since.
  bool sure(const Learnt& fact, ClientId asker, Millis now, Millis sureMs) const;

  RadioModel model_;
  VfoFacts vfos_;  // as the radio is now
  Learnt currentLearnt_;
  std::array<Learnt, 2> knownLearnt_;
  Learnt splitLearnt_;
  std::uint64_t frames_ = 0;  // the set frames that went out
  // The last set frame's writer, and when the last set of any other writer went (its count).
  ClientId lastSetBy_ = 0;
  std::uint64_t lastSetAt_ = 0;
  std::uint64_t otherSetAt_ = 0;
  // A client's request that toggled away from the current VFO and will toggle back: until then
  // requests see the VFOs as they will be again.
  std::optional<ClientId> awayBy_;
};

}  // namespace catdeck::hub
