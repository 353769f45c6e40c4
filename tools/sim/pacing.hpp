#pragma once

#include "protocol/radio_models.hpp"
#include "tools/sim/virtual_radio.hpp"

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace catdeck::sim {

// A byte on the CAT line: a start bit, 8 data bits and 2 stop bits.
inline constexpr int kBitsPerByte = 11;
// How long the radio works on a command before it answers (or takes the next one).
inline constexpr Micros kProcessingTime = std::chrono::milliseconds(longest_command_ms());
// Longer than any client waits for an answer (the slowest, the FT-817's driver, waits 3 s).
inline constexpr Micros kUnreadAnswerLimit = std::chrono::seconds(5);

// The time one byte takes on a line at `baud`: 2291 us at 4800.
Micros byte_time(long baud);

// The radio at its CAT rate: bytes cross the line one after another in each direction, and the
// radio takes one command at a time, answering after it has worked on it.
class Pacer {
 public:
  Pacer(long baud, Micros processing) : baud_(baud), processing_(processing) {}

  // When a byte the sender wrote at `written` has crossed the line to the radio.
  Micros arrive(Micros written);
  // The radio takes a frame whose last byte arrived at `received` and answers `size` bytes:
  // when each of them has crossed the line back to the sender.
  std::vector<Micros> answer(Micros received, std::size_t size);

 private:
  // `bytes` bytes on the line from `start`.
  Micros after(Micros start, std::size_t bytes) const;

  long baud_;
  Micros processing_;
  Micros inboundStart_{};         // when the current run of bytes to the radio began
  std::size_t inboundBytes_ = 0;  // bytes in that run so far
  Micros inboundFree_{};          // when the line to the radio is free again
  Micros radioFree_{};            // when the radio has done with the last command and its answer
};

// Answers written to the sender's side that it has not read. A sender that never reads leaves
// them in the line, where the next sender would take them for its own; once the oldest has
// waited longer than any client would, they are all stale.
class UnreadAnswers {
 public:
  explicit UnreadAnswers(Micros limit = kUnreadAnswerLimit) : limit_(limit) {}

  void written(std::size_t bytes, Micros now);
  // With `unread` bytes still waiting on the sender's side at `now`: true when the oldest of
  // them has waited past the limit, and then forgets them all (the caller drops them).
  bool stale(std::size_t unread, Micros now);
  // When the oldest answer still counted as unread becomes stale.
  std::optional<Micros> deadline() const;
  void clear() { answers_.clear(); }

 private:
  struct Written {
    Micros at;
    std::size_t bytes;
  };
  Micros limit_;
  std::deque<Written> answers_;
};

}  // namespace catdeck::sim
