#include "tools/hub/core/input_budget.hpp"

#include <algorithm>
#include <utility>

namespace catdeck::hub {

void InputBudget::hold(ClientId id, std::size_t bytes, Millis lastByteAt) {
  const auto it = holders_.find(id);
  total_ -= it == holders_.end() ? 0 : it->second.bytes;
  total_ += bytes;
  if (bytes == 0) {
    if (it != holders_.end()) holders_.erase(it);
  } else {
    holders_[id] = {bytes, lastByteAt};
  }
}

std::size_t InputBudget::held(ClientId id) const {
  const auto it = holders_.find(id);
  return it == holders_.end() ? 0 : it->second.bytes;
}

std::vector<ClientId> InputBudget::toEnd() const {
  std::vector<ClientId> ended;
  if (!over()) return ended;
  std::vector<std::pair<ClientId, Holder>> holders(holders_.begin(), holders_.end());
  std::sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) {
    return a.second.bytes != b.second.bytes ? a.second.bytes > b.second.bytes
                                            : a.second.lastByteAt < b.second.lastByteAt;
  });
  std::size_t left = total_;
  const std::size_t goal = most_ / 4 * 3;
  for (const auto& [id, holder] : holders) {
    if (left <= goal) break;
    ended.push_back(id);
    left -= holder.bytes;
  }
  return ended;
}

}  // namespace catdeck::hub
