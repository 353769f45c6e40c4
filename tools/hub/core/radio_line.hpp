#pragma once

// The radio's line: the one exchange on it, what the radio's bytes are to it, and when it is
// over. The radio's time counts from when the frame left the port: a read's answer comes within
// the answer limit, a set is over once the radio has had the model's time to take it (or at the
// acknowledgement some radios send), and the TX meter answers one byte or two, the second within
// a short gap. Bytes no exchange asked for are counted, for the hub to report before the next
// one goes. A read that times out leaves the radio silent; whatever it sends after a silence may
// be a late answer to what it was asked meanwhile, so none of it is taken for an answer: a read
// on the line goes out again, and nothing but a PTT off goes until the radio has been quiet for a
// moment. The line times its exchanges, for the bounds on what clients may have waiting. Plain
// C++ without I/O or time of its own; it knows nothing of who waits for an answer.

#include "protocol/radio_models.hpp"
#include "tools/hub/core/exchange.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace catdeck::hub {

class RadioLine {
 public:
  struct Timing {
    RadioModel model;     // how long its sets take to take effect
    Millis answerMs;      // a read's answer, from when the frame left the port
    Millis txMeterGapMs;  // after the TX meter's first byte, the wait for a second
    Millis quietMs;       // after a silence, how long the radio must be quiet
    Millis exchangeMs;    // one exchange, until exchanges have been timed
  };
  explicit RadioLine(const Timing& timing);

  // The exchange on the line, if any.
  const ExchangePtr& current() const { return current_; }
  bool busy() const { return current_ != nullptr; }
  // True from a read that timed out until the radio has spoken again and then been quiet.
  bool silent() const { return silent_; }
  // How long the line has carried exchanges, in total, each from when its frame left the port.
  Millis busyMs() const { return busyMs_; }
  // One exchange, from when its frame was written to when it was over, as timed lately.
  double exchangeMs() const { return exchangeMs_; }

  // The exchange's frame is written to the radio at `now`: it is on the line.
  void start(ExchangePtr ex, Millis now);
  // The frame written last has left the port at `now`: the radio's time counts from then, unless
  // it has begun to answer already.
  void frameSent(Millis now);

  // An exchange the line is done with: answered (a set is answered once its time is over), or a
  // read the radio did not answer in time.
  struct Ended {
    ExchangePtr exchange;
    bool timedOut = false;
    bool fellSilent = false;  // it timed out while the radio was taken to answer: it is silent now
  };
  // What bytes from the radio were.
  struct Heard {
    ExchangePtr exchange;             // the exchange on the line they answer, if any
    std::vector<std::uint8_t> bytes;  // of them, its answer's, for its virtual ports
    bool answered = false;            // they complete its answer: it is off the line
    // After a silence: `exchange` is the read that was on the line, off it to go out again once
    // the radio has been quiet (none of the bytes is its answer).
    bool again = false;
  };
  Heard heard(const std::uint8_t* data, std::size_t size, Millis now);
  // The exchange on the line, once its time is over at `now`.
  std::optional<Ended> tick(Millis now);

  // Before the next exchange goes: after a silence, whether the radio has been quiet long enough
  // at `now` for its bytes to be answers again. Over comes once: the radio is silent no longer.
  enum class Quiet { None, Waiting, Over };
  Quiet quiet(Millis now);
  // True while a read waits to go out again; one nobody waits for any more is dropped.
  bool retryDue();
  ExchangePtr takeRetry();
  // How many bytes came that no exchange asked for since the last call.
  std::size_t takeStray() { return std::exchange(stray_, 0); }

  // The radio's port is gone at `now`: what was on the line and what was to go out again, taken
  // off it; no quiet is waited for.
  std::vector<ExchangePtr> lost(Millis now);
  // The port is back: another radio, maybe; nothing of the one before holds.
  void back();

  // When the exchange on the line is over; with none on it, when the quiet after a silence is.
  std::optional<Millis> nextDeadline() const;

 private:
  // The radio's time for the exchange on the line counts from `now`.
  void time(Millis now);
  // Takes the exchange off the line at `now`, and times it.
  ExchangePtr finish(Millis now);

  Timing timing_;
  ExchangePtr current_;
  ExchangePtr retry_;                 // a read whose answer could not be told from a late one
  std::optional<Millis> quietUntil_;  // the radio spoke after a silence: wait until it is quiet
  bool silent_ = false;               // a read timed out and nothing has answered since
  std::size_t stray_ = 0;
  Millis busyMs_ = 0;
  double exchangeMs_;
};

}  // namespace catdeck::hub
