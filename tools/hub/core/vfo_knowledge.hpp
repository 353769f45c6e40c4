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

  std::optional<FrequencyAnswer>& of(Vfo vfo) { return known[index(vfo)]; }
  const std::optional<FrequencyAnswer>& of(Vfo vfo) const { return known[index(vfo)]; }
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
  // will toggle back, as they will be again.
  VfoFacts seen() const;

  // `frame` went to the radio, written by `origin`. `togglesBack`: it is a request's, whose
  // frames toggle away from the current VFO and back. `transmitting`: the transmitter is keyed,
  // and the radio refuses to change a VFO's frequency or mode.
  void sent(const CatFrame& frame, ClientId origin, bool togglesBack, bool transmitting);
  // The radio answered `read`. True when the answer shows that it was switched to the other VFO
  // at its panel: either VFO may have been tuned meanwhile, and neither is known any more.
  bool answered(const CatFrame& read, const std::vector<std::uint8_t>& answer);
  // The client's request is over, or the client is gone: where the radio is now is where it
  // stays.
  void settled(ClientId id);
  // Nothing is known any more (the radio's port was lost: another radio may come back, or this
  // one changed meanwhile).
  void forget();

 private:
  RadioModel model_;
  VfoFacts vfos_;  // as the radio is now
  // A client's request that toggled away from the current VFO and will toggle back: until then
  // requests see the VFOs as they will be again.
  std::optional<ClientId> awayBy_;
};

}  // namespace catdeck::hub
