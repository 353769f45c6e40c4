#pragma once

// The text protocol of Hamlib's rig daemon (rigctld), the subset digital-mode, logging and
// satellite programs speak: a line holds one request or several. RigctlSession is this face of the
// hub: it reads each request into a typed one (radio_request.hpp) or answers it itself, and writes
// the outcome back as the daemon's reply. Plain C++ without I/O.

#include "protocol/radio_models.hpp"
#include "tools/hub/core/radio_request.hpp"
#include "tools/hub/core/session.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

// A row of the face's command table (rigctl.cpp): a command's letter and name, the words it
// takes, its reply's layout and labels, and its handlers.
struct RigctlCommand;

// One request, as the daemon reads it: an optional `+` (or `;`, `|`, `,`, which then separates
// the reply's lines) asking for the extended reply, a one-letter command or a `\long_name`, a
// VFO word when the client puts one there (`F VFOB 14074000`), then its arguments, each a word
// after spaces. Several requests may share a line: `fmv`, `+f +m +v`.
struct RigctlRequest {
  // Its row in the command table: where a first argument picks among the rows of one name
  // (`l STRENGTH`), the row it picks, else the first of them. None for a command this face does
  // not know.
  const RigctlCommand* command = nullptr;
  std::string_view name;         // the long name, for the extended reply's header
  std::optional<VfoTarget> vfo;  // `currVFO`, `VFO`, `Main`: Current; `Sub`: Other
  std::string vfoWord;           // as the client wrote it, for the extended reply
  std::vector<std::string> args;
  bool extended = false;
  char separator = '\n';
};
// Reads the first request of `rest` and removes it from there. An unknown command takes the rest
// of the line with it: where its arguments end cannot be known.
RigctlRequest take_rigctl_request(std::string_view& rest);
// True when nothing but spaces and line ends is left.
bool blank(std::string_view text);

// A client's connection as the commands answered without the radio see it: the radio's model, and
// what the client set of the connection itself.
struct RigctlConnection {
  RadioModel model;      // for `\dump_state` and `\dump_caps`
  bool vfoMode = false;  // it names a VFO in its requests (`\set_vfo_opt 1`), as `\chk_vfo` tells
  bool quit = false;     // it asked to go (`q`)
};

// A network client speaking the daemon's protocol. Lines end in LF (a CR before it is a space);
// a line with a NUL byte, or longer than `maxLine`, is refused whole and answered `RPRT -1`. The
// replies to a line's requests go out together once the last is answered.
//
// A web page can make the operator's browser send an HTTP request to this port, its body lines
// as the daemon would read them (`F 7125000`, `T 1`). No client of the daemon sends a line of
// HTTP, so a connection whose lines show HTTP before they show a command is closed with nothing
// of it carried out (see endLine).
class RigctlSession final : public Session {
 public:
  // `name` for the trace of its lines; `model` for `\dump_state` and `\dump_caps`.
  RigctlSession(std::string name, RadioModel model, std::size_t maxLine = kMaxLine);
  static constexpr std::size_t kMaxLine = 4096;

  std::vector<std::string> receive(std::string_view bytes) override;
  void inputEnded() override;
  std::optional<RadioRequest> next() override;
  void complete(const RadioOutcome& outcome) override;
  std::string takeReply() override;
  bool finished() const override;
  bool quit() const override { return connection_.quit; }
  std::size_t pendingBytes() const override { return pendingBytes_; }
  std::size_t requestsWaiting() const override { return lines_.size(); }
  void end(Ending why) override;

 private:
  // Takes the line read; a refusal when it ends the connection: what the client is then.
  std::optional<std::string> endLine();
  // Hands the request read to its row's handler: the typed request it makes for the radio, or
  // none when it is answered here (its reply added to the line's).
  std::optional<RadioRequest> handle(const RigctlRequest& request);

  std::string name_;
  RigctlConnection connection_;
  std::size_t maxLine_;
  std::string line_;  // being read
  bool discarding_ = false;
  bool inputEnded_ = false;
  std::deque<std::optional<std::string>> lines_;  // whole lines waiting; none: one refused
  std::size_t pendingBytes_ = 0;                  // of the lines waiting
  std::string rest_;         // of the line being carried out: its requests not yet begun
  std::string lineReplies_;  // to the line's requests so far: the whole goes out together
  std::string ready_;        // for takeReply
  RigctlRequest request_;    // the one being carried out
  bool carrying_ = false;    // next() gave its typed request, and complete() has not come yet
  bool endedByHub_ = false;
  bool commandSeen_ = false;   // a line of its began with a command this face knows
  bool closedAsHttp_ = false;  // its lines were HTTP's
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
// Hamlib's name for what DIG means on the radio, as its FT-857 and FT-817 backends read it:
// "RTTY", "RTTYR", "PKTLSB" or "PKTUSB".
std::string_view rigctl_digital_name(DigitalMode mode);
// The mode code for a Hamlib mode name, or none.
std::optional<std::uint8_t> rigctl_mode_code(std::string_view name);
// The daemon's signal strength in dB relative to S9 for the S-meter nibble.
int strength_db(std::uint8_t sMeter);

}  // namespace catdeck::hub
