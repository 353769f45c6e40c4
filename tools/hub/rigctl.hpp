#pragma once

// The reference rig daemon's text protocol, the subset digital-mode and logging programs speak,
// mapped onto CAT frames. Plain C++ without I/O: a line goes in, an Operation says which frames
// it needs on the radio's line one after another, takes their answers and gives the reply text.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_frame.hpp"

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
  GetPtt,
  SetPtt,
  GetLevel,
  GetPowerstat,
  GetLockMode,
  ChkVfo,
  DumpState,
  Quit,
  Unknown,
};

// One request line, as the daemon reads it: an optional `+` (or another punctuation mark, which
// then separates the reply's lines) asking for the extended reply, a one-letter command or a
// `\long_name`, then arguments.
struct Request {
  Command command = Command::Unknown;
  std::string_view name;  // the long name, for the extended reply's header
  std::vector<std::string> args;
  bool extended = false;
  char separator = '\n';
};
Request parse_request(std::string_view line);

// What the radio's state is, as far as the hub knows, for the replies that need no frame.
struct HubFacts {
  RadioModel model = RadioModel::Ft857;
  bool radioSilent = false;
};

// One request carried out: next() gives the frame it needs on the radio's line, answer() takes
// the radio's answer (empty for a set command), until next() gives none and reply() is ready.
class Operation {
 public:
  Operation(Request request, const HubFacts& facts);

  std::optional<CatFrame> next() const { return need_; }
  void answer(const std::vector<std::uint8_t>& bytes);
  // The radio did not answer (kTimedOut) or its port is gone (kIoError).
  void fail(int code);

  bool done() const { return !need_; }
  // The reply text; empty until done.
  std::string reply() const;
  bool quits() const { return request_.command == Command::Quit; }

 private:
  void finish(std::vector<std::string> values);
  void error(int code);
  void step();

  Request request_;
  HubFacts facts_;
  std::optional<CatFrame> need_;
  std::vector<std::vector<std::uint8_t>> answers_;
  std::vector<std::string> values_;
  int code_ = 0;
};

// The `\dump_state` reply, protocol 0, for the radio: ranges, modes, steps, filters and the
// masks of what this hub answers.
std::string dump_state(RadioModel model);

// The daemon's mode name for a mode code (narrow ignored), or empty for one it has no name for.
std::string_view mode_name(std::uint8_t code);
// The mode code for a daemon mode name, or none.
std::optional<std::uint8_t> mode_code(std::string_view name);
// The daemon's signal strength in dB relative to S9 for the S-meter nibble.
int strength_db(std::uint8_t sMeter);

}  // namespace catdeck::hub
