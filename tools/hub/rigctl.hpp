#pragma once

// The text protocol of Hamlib's rig daemon (rigctld), the subset digital-mode, logging and
// satellite programs speak, mapped onto CAT frames. Plain C++ without I/O: a line holds one request
// or several, an Operation carries one out: it says which frames it needs on the radio's line one
// after another, takes their answers and gives the reply text.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

// The daemon's error codes, as `RPRT -N`.
inline constexpr int kInvalidParameter = 1;
inline constexpr int kNotImplemented = 4;
inline constexpr int kTimedOut = 5;
inline constexpr int kIoError = 6;
inline constexpr int kProtocolError = 8;

enum class Command {
  GetFreq,
  SetFreq,
  GetMode,
  SetMode,
  GetVfo,
  SetVfo,
  GetSplit,
  SetSplit,
  GetSplitFreq,
  SetSplitFreq,
  GetSplitMode,
  SetSplitMode,
  GetSplitFreqMode,
  SetSplitFreqMode,
  GetPtt,
  SetPtt,
  GetDcd,
  GetLevel,
  GetPowerstat,
  SetPowerstat,
  GetLockMode,
  GetVfoInfo,
  ChkVfo,
  SetVfoOpt,
  DumpState,
  DumpCaps,
  Quit,
  Unknown,
};

// The VFO a request names: the client's own (`currVFO`, `Main`, or none named), A, B, or the
// one that is not the client's (`Sub`).
enum class VfoTarget { Current, A, B, Other };

// One request, as the daemon reads it: an optional `+` (or `;`, `|`, `,`, which then separates
// the reply's lines) asking for the extended reply, a one-letter command or a `\long_name`, a
// VFO word when the client puts one there (`F VFOB 14074000`), then its arguments, each a word
// after spaces. Several requests may share a line: `fmv`, `+f +m +v`.
struct Request {
  Command command = Command::Unknown;
  std::string_view name;  // the long name, for the extended reply's header
  std::optional<VfoTarget> vfo;
  std::string vfoWord;  // as the client wrote it, for the extended reply
  std::vector<std::string> args;
  bool extended = false;
  char separator = '\n';
};
// Reads the first request of `rest` and removes it from there. An unknown command takes the rest
// of the line with it: where its arguments end cannot be known.
Request take_request(std::string_view& rest);
// The first request of a line.
Request parse_request(std::string_view line);
// True when nothing but spaces and line ends is left.
bool blank(std::string_view text);

// One VFO's frequency and mode, as a 0x03 read answers them.
using FrequencyAnswer = std::array<std::uint8_t, 5>;

// What the hub knows of the radio's VFOs: which one is current, and what each holds. Learned
// whenever a VFO is current and kept only while the hub sees every change.
struct VfoFacts {
  std::optional<bool> onB;
  std::array<std::optional<FrequencyAnswer>, 2> known;  // A, B
};

// What the radio's state is, as far as the hub knows, and the client's own choices, for the
// replies that need no frame and the frames a request needs.
struct HubFacts {
  RadioModel model = RadioModel::Ft857;
  bool radioSilent = false;
  VfoFacts vfos;
  // The VFO the client chose with `V`; the radio is put on it only once the client leaves it
  // chosen, and its reads and sets go to that VFO meanwhile.
  std::optional<bool> selectedB;
  bool vfoMode = false;  // the client asked to name a VFO in its requests (`\set_vfo_opt 1`)
};

// One request carried out: next() gives the frame it needs on the radio's line, answer() takes
// the radio's answer (empty for a set command), until next() gives none and reply() is ready.
class Operation {
 public:
  Operation(Request request, const HubFacts& facts);

  std::optional<CatFrame> next() const { return need_; }
  // What the hub knows now, given before each answer: other clients' exchanges may have come
  // between this request's.
  void update(const HubFacts& facts);
  void answer(const std::vector<std::uint8_t>& bytes);
  // The radio did not answer (kTimedOut) or its port is gone (kIoError).
  void fail(int code);

  bool done() const { return !need_; }
  // The reply text; empty until done.
  std::string reply() const;
  bool quits() const { return request_.command == Command::Quit; }
  // True while the frames this request still needs must follow one another on the radio's
  // line with no other client's frame between them: from a VFO toggle to the toggle back.
  bool holdsLine() const { return holdsLine_; }
  // True when its frames toggle away from the current VFO and back.
  bool togglesBack() const;
  // True when it was about to toggle to a VFO only to learn it, and `facts` now know that VFO:
  // it then needs no frame and its reply is ready.
  bool learnt(const HubFacts& facts);
  // The client's choices once done: its VFO and whether it names VFOs.
  const HubFacts& facts() const { return facts_; }

 private:
  void finish(std::vector<std::string> values);
  void error(int code);
  void step();
  // The VFO this request reads or sets: A (false) or B (true); none while the current VFO is
  // not known.
  std::optional<bool> target() const;
  VfoTarget named() const;
  // The frames of a request on VFO `b` (none: the current one, whichever), in order, once the
  // current VFO is known: `sets` directly when it is current, else between a toggle and the toggle
  // back with a read of what it holds then; a read from what the hub knows, else by toggling there
  // and back once.
  void plan(std::optional<bool> b, const std::vector<CatFrame>& sets, bool reads);
  bool stepPlan();
  std::optional<FrequencyAnswer> planned() const;

  Request request_;
  HubFacts facts_;
  std::optional<CatFrame> need_;
  std::vector<std::vector<std::uint8_t>> answers_;
  std::vector<std::string> values_;
  int code_ = 0;
  bool holdsLine_ = false;
  // A planned request: its frames, how many answers came before them, and which answer (if
  // any) holds the VFO's frequency and mode.
  std::optional<std::vector<CatFrame>> plan_;
  std::size_t planFrom_ = 0;
  std::optional<std::size_t> planRead_;
  std::optional<FrequencyAnswer> planKnown_;
  std::optional<bool> learning_;  // the VFO a plan toggles to only to read it
};

// The `\dump_state` reply, protocol 1, for the radio: its Hamlib model number and ranges (from
// its row in kModels), modes, steps, filters, the masks of what this hub answers, then
// `key=value` lines ending in `done`.
std::string dump_state(RadioModel model);
// The `\dump_caps` reply: `Key:\tValue` lines, as loggers read them.
std::string dump_caps(RadioModel model);

// Hamlib's mode name for a mode code ("CWR"; narrow ignored), or empty for one it has no name
// for. The radio's own names are radio_mode_name's ("CW-R").
std::string_view rigctl_mode_name(std::uint8_t code);
// The mode code for a Hamlib mode name, or none.
std::optional<std::uint8_t> rigctl_mode_code(std::string_view name);
// The daemon's signal strength in dB relative to S9 for the S-meter nibble.
int strength_db(std::uint8_t sMeter);

}  // namespace catdeck::hub
