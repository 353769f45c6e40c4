#pragma once

// What the hub has learnt of the radio, for the faces that show it (a panel) or tell their
// clients of a change unasked: each VFO's frequency and mode, the current VFO, split,
// transmitting, the S-meter or the power, the lock where known, whether the radio answers and
// whether its port is there, and who keyed it. Learnt only from the answers the hub reads for its
// clients and from the sets that went out (the hub's own reads while a face watches are its
// own, HubConfig::watchPollMs): nothing here ever asks the radio. Plain C++ without I/O.

#include "protocol/cat_frame.hpp"
#include "protocol/radio_models.hpp"
#include "tools/hub/core/radio_request.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catdeck::hub {

struct RadioState {
  struct VfoState {
    std::optional<std::uint32_t> steps;  // the frequency in 10 Hz steps
    std::optional<std::uint8_t> mode;    // the radio's mode code
    friend bool operator==(const VfoState&, const VfoState&) = default;
  };
  std::array<VfoState, 2> vfo;  // by index(Vfo)
  // The VFO the radio is on; while that is not known, what it was last heard on is in `shown`.
  std::optional<Vfo> current;
  VfoState shown;  // the frequency and mode the radio shows now, whichever VFO that is
  std::optional<bool> split;
  std::optional<bool> transmitting;
  std::optional<std::uint8_t> sMeter;  // 0..15 as the radio reads it, while receiving
  std::optional<std::uint8_t> power;   // 0..15, while transmitting
  std::optional<bool> locked;          // known only from the lock frames that went out
  bool silent = false;                 // it did not answer, and has not since
  bool portGone = false;               // its port is lost, or not there yet
  std::string keyedBy;                 // who keyed it over CAT, while so: a client, "the hub"
  friend bool operator==(const RadioState&, const RadioState&) = default;
};

// What changed, as bits: a face may care for some only.
enum Changed : unsigned {
  kChangedFrequency = 1u << 0,
  kChangedMode = 1u << 1,
  kChangedVfo = 1u << 2,
  kChangedSplit = 1u << 3,
  kChangedTransmitting = 1u << 4,
  kChangedMeter = 1u << 5,
  kChangedLock = 1u << 6,
  kChangedSilence = 1u << 7,
  kChangedPort = 1u << 8,
  kChangedKeyedBy = 1u << 9,
  kChangedEverything = (1u << 10) - 1,
};

// Keeps RadioState up to date; each call returns what it changed (0: nothing).
class RadioStateKeeper {
 public:
  explicit RadioStateKeeper(RadioModel model) : model_(model) {}
  const RadioState& state() const { return state_; }

  // A set went out. `current`: the VFO the radio is on as the hub knows it (after a toggle, the
  // new one); `tunes`: the radio is known to take a frequency (it refuses while transmitting).
  unsigned sent(const CatFrame& frame, std::optional<Vfo> current, bool tunes);
  // The radio answered a read; `current` as for sent().
  unsigned answered(const CatFrame& read, const std::vector<std::uint8_t>& answer,
                    std::optional<Vfo> current);
  unsigned silent(bool silent);
  // The port went or came back: what was known of the radio is known no more.
  unsigned portGone(bool gone);
  unsigned keyedBy(const std::string& who);

 private:
  unsigned learn(std::optional<Vfo> current, const RadioState::VfoState& heard);

  RadioModel model_;
  RadioState state_;
};

}  // namespace catdeck::hub
