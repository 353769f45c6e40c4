#include "tools/hub/core/cat_framer.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <utility>

namespace catdeck::hub {

std::vector<CatFrame> CatFramer::take(const std::uint8_t* data, std::size_t size) {
  std::vector<CatFrame> frames;
  if (size == 0) return frames;
  emptySince_.reset();
  if (resyncing_) return frames;
  for (std::size_t i = 0; i < size; ++i) {
    partial_.push_back(data[i]);
    if (partial_.size() < CatFrame::size) continue;
    CatFrame frame;
    std::copy(partial_.begin(), partial_.end(), frame.bytes.begin());
    partial_.clear();
    frames.push_back(frame);
  }
  return frames;
}

std::size_t CatFramer::empty(Millis now) {
  if (!emptySince_) emptySince_ = now;
  if (now - *emptySince_ <= kFrameGapMs) return 0;
  resyncing_ = false;
  return dropPartial();
}

std::size_t CatFramer::resync() {
  const std::size_t dropped = dropPartial();
  resyncing_ = true;
  emptySince_.reset();
  return dropped;
}

std::optional<Millis> CatFramer::lookAgainAt() const {
  if ((partial_.empty() && !resyncing_) || !emptySince_) return std::nullopt;
  return *emptySince_ + kFrameGapMs + 1;
}

std::size_t CatFramer::dropPartial() { return std::exchange(partial_, {}).size(); }

}  // namespace catdeck::hub
