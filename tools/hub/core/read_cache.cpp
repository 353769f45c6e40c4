#include "tools/hub/core/read_cache.hpp"

#include "protocol/bcd.hpp"
#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <utility>

namespace catdeck::hub {

ReadCache::ReadCache(RadioModel model, Millis ageMs, Millis contendedAgeMs)
    : model_(model), ageMs_(ageMs), contendedAgeMs_(contendedAgeMs) {}

Millis ReadCache::longestAge() const { return std::max(ageMs_, contendedAgeMs_); }

std::optional<std::vector<std::uint8_t>> ReadCache::find(const CatFrame& read, Millis now,
                                                         bool contended, AnswerPart part) const {
  if (ageMs_ <= 0) return std::nullopt;
  const auto it = answers_.find(read.bytes);
  if (it == answers_.end()) return std::nullopt;
  const Millis age = contended ? longestAge() : ageMs_;
  const Answer& answer = it->second;
  const Millis known = part == AnswerPart::Frequency ? answer.frequencyAt : answer.at;
  if (now - known > age) return std::nullopt;
  return answer.bytes;
}

void ReadCache::store(const CatFrame& read, std::vector<std::uint8_t> answer, Millis now) {
  const Millis longest = longestAge();
  std::erase_if(answers_, [now, longest](const auto& entry) {
    return now - entry.second.frequencyAt > longest;  // its newest part too old to serve
  });
  answers_[read.bytes] = {now, now, std::move(answer)};
}

void ReadCache::sent(const CatFrame& set, Tuning tuning, Millis now) {
  if (tuning == Tuning::Refused && set.opcode() == kOpSetFrequency) return;
  const bool taken = tuning == Tuning::Taken;
  for (auto it = answers_.begin(); it != answers_.end();) {
    if (!set_may_change(model_, set.opcode(), it->first)) {
      ++it;
      continue;
    }
    if (taken && set.opcode() == kOpSetFrequency && it->first[4] == kOpReadFrequency &&
        tuned(it->second, set, now)) {
      ++it;
      continue;
    }
    it = answers_.erase(it);
  }
}

bool ReadCache::tuned(Answer& answer, const CatFrame& set, Millis now) {
  std::array<std::uint8_t, 5> bytes{};
  if (answer.bytes.size() != bytes.size()) return false;
  std::copy(answer.bytes.begin(), answer.bytes.end(), bytes.begin());
  std::optional<FrequencyAndMode> value = decode_frequency_and_mode(bytes);
  const std::optional<std::uint32_t> steps = from_bcd_be(set.data(), 8);
  if (!value || !steps) return false;
  value->steps = *steps;
  bytes = encode_frequency_and_mode(*value);
  answer.bytes.assign(bytes.begin(), bytes.end());
  answer.frequencyAt = now;
  return true;
}

bool ReadCache::receiving(Millis now) const {
  const auto tx = find(command_frame(kOpReadTxStatus), now, true);
  return tx && !tx->empty() && !decode_tx_status(tx->front()).transmitting;
}

bool ReadCache::transmitting(Millis now) const {
  const auto tx = find(command_frame(kOpReadTxStatus), now, true);
  return tx && !tx->empty() && decode_tx_status(tx->front()).transmitting;
}

}  // namespace catdeck::hub
