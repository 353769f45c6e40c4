#include "tools/sim/pacing.hpp"

#include <algorithm>
#include <numeric>

namespace catdeck::sim {

Micros byte_time(long baud) { return Micros(kBitsPerByte * 1'000'000LL / baud); }

Micros Pacer::after(Micros start, std::size_t bytes) const {
  // From the bit count, so that rounding does not add up over many bytes.
  return start + Micros(static_cast<long long>(bytes) * kBitsPerByte * 1'000'000LL / baud_);
}

Micros Pacer::arrive(Micros written) {
  if (written >= inboundFree_) {  // the line was quiet: a new run of bytes starts
    inboundStart_ = written;
    inboundBytes_ = 0;
  }
  inboundFree_ = after(inboundStart_, ++inboundBytes_);
  return inboundFree_;
}

std::vector<Micros> Pacer::answer(Micros received, std::size_t size) {
  const Micros start = std::max(received, radioFree_) + processing_;
  std::vector<Micros> times;
  for (std::size_t i = 1; i <= size; ++i) times.push_back(after(start, i));
  radioFree_ = after(start, size);
  return times;
}

void UnreadAnswers::written(std::size_t bytes, Micros now) {
  if (bytes > 0) answers_.push_back({now, bytes});
}

bool UnreadAnswers::stale(std::size_t unread, Micros now) {
  // The sender reads in order: the answers it has read are the oldest ones.
  std::size_t counted =
      std::accumulate(answers_.begin(), answers_.end(), std::size_t{0},
                      [](std::size_t sum, const Written& w) { return sum + w.bytes; });
  while (!answers_.empty() && counted - answers_.front().bytes >= unread) {
    counted -= answers_.front().bytes;
    answers_.pop_front();
  }
  if (unread == 0 || answers_.empty() || now - answers_.front().at <= limit_) return false;
  answers_.clear();
  return true;
}

std::optional<Micros> UnreadAnswers::deadline() const {
  if (answers_.empty()) return std::nullopt;
  return answers_.front().at + limit_;
}

}  // namespace catdeck::sim
