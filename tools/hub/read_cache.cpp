#include "tools/hub/read_cache.hpp"

#include "protocol/cat_answers.hpp"

#include <algorithm>
#include <utility>

namespace catdeck::hub {

ReadCache::ReadCache(RadioModel model, Millis ageMs, Millis contendedAgeMs)
    : model_(model), ageMs_(ageMs), contendedAgeMs_(contendedAgeMs) {}

std::optional<std::vector<std::uint8_t>> ReadCache::find(const CatFrame& read, Millis now,
                                                         bool contended) const {
  if (ageMs_ <= 0) return std::nullopt;
  const auto it = answers_.find(read.bytes);
  if (it == answers_.end()) return std::nullopt;
  const Millis age = contended ? std::max(ageMs_, contendedAgeMs_) : ageMs_;
  if (now - it->second.at > age) return std::nullopt;
  return it->second.bytes;
}

void ReadCache::store(const CatFrame& read, std::vector<std::uint8_t> answer, Millis now) {
  const Millis longest = std::max(ageMs_, contendedAgeMs_);
  std::erase_if(answers_,
                [now, longest](const auto& entry) { return now - entry.second.at > longest; });
  answers_[read.bytes] = {now, std::move(answer)};
}

void ReadCache::invalidate(std::uint8_t setOpcode) {
  std::erase_if(answers_, [this, setOpcode](const auto& entry) {
    return set_may_change(model_, setOpcode, entry.first);
  });
}

}  // namespace catdeck::hub
