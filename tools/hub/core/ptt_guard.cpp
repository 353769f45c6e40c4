#include "tools/hub/core/ptt_guard.hpp"

namespace catdeck::hub {

void PttGuard::keyedOn(ClientId origin, Millis now) {
  if (!keyedBy_) keyedAt_ = now;  // keyed again by another: the limit counts from the first
  keyedBy_ = origin;
}

void PttGuard::keyedOff() {
  keyedBy_.reset();
  releaseDue_ = false;
}

void PttGuard::receiving() {
  if (!releaseDue_) keyedBy_.reset();
}

bool PttGuard::gone(ClientId id) {
  if (keyedBy_ != id) return false;
  keyedBy_ = kNobody;
  return true;
}

void PttGuard::pttOffLost() {
  if (keyedBy_) releaseDue_ = true;
}

std::optional<Millis> PttGuard::limitAt() const {
  if (!keyedBy_ || releaseDue_ || limitMs_ <= 0) return std::nullopt;
  return keyedAt_ + limitMs_;
}

}  // namespace catdeck::hub
