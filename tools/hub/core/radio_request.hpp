#pragma once

// What a network client asks of the radio and what it gets back, in the radio's terms and in no
// protocol's: a typed request (an action, the VFO it works on, its values), the result of one
// carried out, or the reason it failed. A face builds requests from what its clients send and
// writes results and failures in its own protocol (rigctl.hpp for the rig daemon's);
// RadioOperation (radio_operation.hpp) carries them out.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace catdeck::hub {

// One of the radio's two VFOs.
enum class Vfo : std::uint8_t { A, B };
constexpr Vfo other(Vfo vfo) { return vfo == Vfo::A ? Vfo::B : Vfo::A; }
// Its place in an array of both, A first.
constexpr std::size_t index(Vfo vfo) { return vfo == Vfo::A ? 0 : 1; }

// The VFO a request works on.
enum class VfoTarget {
  Current,  // the client's: the one it chose (Action::ChooseVfo), else the one the radio is on
  A,
  B,
  Other,  // the one that is not the client's
  Split,  // the one split transmits on: the one the radio is not on, whichever the client chose
};

enum class Action {
  GetFrequencyMode,  // the VFO's frequency and mode (one read answers both)
  // The VFO's frequency: the same read, of which only the frequency is used, so that an answer
  // whose frequency is known lately serves it though its mode byte is older.
  GetFrequency,
  GetFrequencyModeSplit,  // the same, and whether split is on
  SetFrequency,           // the VFO to `hz`
  SetMode,                // the VFO to `mode`
  SetFrequencyMode,       // the VFO to `hz`, then to `mode`
  GetVfo,                 // the client's VFO
  // The client's VFO becomes `vfo` (A or B; Current leaves it): its requests on the Current VFO
  // work on that one, and the radio goes there once the client has left it chosen for a moment
  // (HubConfig::burstEndMs).
  ChooseVfo,
  SwitchVfo,       // the radio goes to `vfo` (A or B) now; the client's choice ends
  GetSplit,        // whether split is on, and the VFO the radio transmits on
  SetSplit,        // split `on`
  GetPtt,          // whether the radio transmits
  SetPtt,          // the transmitter keyed (`on`) or not; keyed on the client's chosen VFO
  GetDcd,          // whether the squelch is open
  GetStrength,     // the S-meter
  GetPowerStatus,  // whether the radio is on
  SetPowerStatus,  // the radio on (`on`) or off
  SetLock,         // the radio's panel locked (`on`) or not
};

struct RadioRequest {
  Action action = Action::GetFrequencyMode;
  // The frequency and mode actions' VFO; ChooseVfo's and SwitchVfo's value. The others work on
  // the radio as it is.
  VfoTarget vfo = VfoTarget::Current;
  // In Hz, rounded to the radio's 10 Hz steps; a frequency the model cannot tune is an invalid
  // value.
  double hz = 0;
  std::uint8_t mode = 0;  // the radio's mode code (cat_vocabulary.hpp), its narrow bit included
  bool on = false;
};

// What of a read's answer a request uses: all of it, or only the frequency of the frequency
// read's (its mode byte may be older).
enum class AnswerPart { Whole, Frequency };

// What a request read; each action fills what it names.
struct RadioResult {
  std::uint64_t hz = 0;   // GetFrequencyMode, GetFrequency, GetFrequencyModeSplit
  std::uint8_t mode = 0;  // the same: the radio's mode code, its narrow bit included
  bool split = false;     // GetFrequencyModeSplit, GetSplit
  Vfo txVfo = Vfo::A;     // GetSplit: the radio's VFO, or the other one when split is on
  Vfo vfo = Vfo::A;       // GetVfo
  bool ptt = false;
  std::uint8_t power = 0;    // GetPtt: the power out while transmitting, 0-15
  bool squelchOpen = false;  // GetDcd
  std::uint8_t sMeter = 0;   // GetStrength: 0-9 S0 to S9, 10-15 S9+10 to S9+60 dB
  bool powerOn = false;
  friend bool operator==(const RadioResult&, const RadioResult&) = default;
};

enum class Failure {
  InvalidValue,  // a value the radio cannot take, or a VFO the action cannot work on
  NotSupported,  // what the hub does not do: a face's answer to a call it does not serve
  TimedOut,      // the radio did not answer, or the request waited too long for its turn
  PortGone,      // the radio's port is not there
  Unreadable,    // the radio's answer could not be read
};

// A request carried out: its result, or why it failed.
struct RadioOutcome {
  std::optional<Failure> failure;
  RadioResult result;
  friend bool operator==(const RadioOutcome&, const RadioOutcome&) = default;
};

}  // namespace catdeck::hub
