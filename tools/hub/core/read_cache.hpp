#pragma once

// The radio's recent answers to reads, so that the same read asked again a moment later costs
// the radio nothing. Plain C++ without I/O; the time is an argument.

#include "protocol/cat_frame.hpp"
#include "protocol/radio_models.hpp"
#include "tools/hub/core/exchange.hpp"
#include "tools/hub/core/radio_request.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace catdeck::hub {

class ReadCache {
 public:
  // An answer serves the same read for `ageMs` (0: never), and for `contendedAgeMs` when that is
  // longer while others wait for the line.
  ReadCache(RadioModel model, Millis ageMs, Millis contendedAgeMs);

  // The answer to `read` young enough at `now` to serve it again; `contended`: others wait for
  // the line, which the answer then spares for their sets and PTT. What `part` names must be
  // young enough; the rest of the answer is then as the radio last said it.
  std::optional<std::vector<std::uint8_t>> find(const CatFrame& read, Millis now, bool contended,
                                                AnswerPart part = AnswerPart::Whole) const;
  // Keeps the answer; answers too old to serve any more go, so what is kept is what the radio
  // answered within the longest age: as many reads as the line carries in that time.
  void store(const CatFrame& read, std::vector<std::uint8_t> answer, Millis now);
  std::size_t kept() const { return answers_.size(); }
  // A set command goes to the radio, or the radio has taken it: the answers it may change are
  // old. A frequency set that the radio takes (`taken`: it receives, so it tunes) gives the
  // frequency read's answer its frequency instead, known from `now` as if the radio had said it
  // then; the mode stays as old as it was. One the radio refuses (`refused`: it transmits, so it
  // does not tune) changes nothing.
  enum class Tuning { Taken, Refused, Unknown };
  void sent(const CatFrame& set, Tuning tuning, Millis now);
  // True when an answer to the TX status read, young enough to serve while others wait, says
  // that the radio receives; transmitting() when it says that it transmits.
  bool receiving(Millis now) const;
  bool transmitting(Millis now) const;
  void clear() { answers_.clear(); }

 private:
  struct Answer {
    Millis at = 0;           // when the radio said it
    Millis frequencyAt = 0;  // the frequency read's: when its frequency was last known
    std::vector<std::uint8_t> bytes;
  };

  Millis longestAge() const;
  // The frequency read's answer given the frequency `set` carries, known from `now`; false when
  // either cannot be read.
  static bool tuned(Answer& answer, const CatFrame& set, Millis now);

  RadioModel model_;
  Millis ageMs_;
  Millis contendedAgeMs_;
  std::map<std::array<std::uint8_t, CatFrame::size>, Answer> answers_;  // by the read's bytes
};

}  // namespace catdeck::hub
