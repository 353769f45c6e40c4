#include "tools/hub/core/line_scheduler.hpp"

#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace catdeck::hub {

bool LineScheduler::pttOffFirst() const {
  return !first_.empty() && first_.front()->frame.opcode() == kOpPttOff;
}

void LineScheduler::putAhead(ExchangePtr ex) {
  firstIn(*ex);
  first_.push_front(std::move(ex));
}

void LineScheduler::putPttOff(ClientId id, ExchangePtr ex) {
  std::deque<ExchangePtr> moved;
  if (const auto it = lanes_.find(id); it != lanes_.end()) {
    Lane& lane = it->second;
    const auto pttOn = std::find_if(lane.queue.rbegin(), lane.queue.rend(), [](const auto& q) {
      return !q->dead && q->frame.opcode() == kOpPttOn;
    });
    for (auto q = lane.queue.begin(); q != pttOn.base(); ++q) {
      if ((*q)->dead) continue;
      (*q)->queued = false;
      removed(id, lane, **q);
      moved.push_back(std::exchange(*q, nullptr));
    }
    std::erase(lane.queue, nullptr);
    trim(lane);
  }
  moved.push_back(std::move(ex));
  auto at = first_.begin();
  while (at != first_.end() && (*at)->frame.opcode() == kOpPttOff) ++at;
  for (ExchangePtr& next : moved) {
    firstIn(*next);
    at = std::next(first_.insert(at, std::move(next)));
  }
}

void LineScheduler::putFirst(ExchangePtr ex) {
  firstIn(*ex);
  first_.push_back(std::move(ex));
}

void LineScheduler::dropAhead(const Exchange& ex) {
  const auto it = std::find_if(first_.begin(), first_.end(),
                               [&ex](const ExchangePtr& f) { return f.get() == &ex; });
  if (it == first_.end()) return;
  firstOut(**it);
  first_.erase(it);
}

ExchangePtr LineScheduler::takeFirst() {
  ExchangePtr ex = std::move(first_.front());
  first_.pop_front();
  firstOut(*ex);
  ex->ahead = false;
  return ex;
}

std::deque<ExchangePtr> LineScheduler::takeFirstLane() {
  for (const ExchangePtr& ex : first_) firstOut(*ex);
  return std::exchange(first_, {});
}

void LineScheduler::firstIn(const Exchange& ex) {
  if (!ex.isRead()) ++firstSets_;
  if (ex.origin != 0) ++lanes_[ex.origin].first;
}

void LineScheduler::firstOut(const Exchange& ex) {
  if (!ex.isRead()) --firstSets_;
  if (ex.origin == 0) return;
  if (const auto it = lanes_.find(ex.origin); it != lanes_.end() && it->second.first > 0)
    --it->second.first;
}

void LineScheduler::enqueue(ClientId id, ExchangePtr ex) {
  Lane& lane = lanes_[id];
  if (lane.live == 0) lane.turnStart = std::max(turnClock_, lane.turnEnd);
  added(id, lane, *ex);
  ex->queued = true;
  lane.queue.push_back(std::move(ex));
}

std::size_t LineScheduler::framesToGo(ClientId id) const {
  const auto it = lanes_.find(id);
  return it == lanes_.end() ? 0 : it->second.live + it->second.first;
}

bool LineScheduler::setsAhead(ClientId id) const {
  if (firstSets_ > 0) return true;
  const auto it = lanes_.find(id);
  return it != lanes_.end() && it->second.sets > 0;
}

std::vector<ExchangePtr> LineScheduler::queued(ClientId id) const {
  std::vector<ExchangePtr> live;
  if (const auto it = lanes_.find(id); it != lanes_.end())
    for (const ExchangePtr& ex : it->second.queue)
      if (!ex->dead) live.push_back(ex);
  return live;
}

ExchangePtr LineScheduler::nextWith(const CatFrame& frame) const {
  for (const ExchangePtr& ex : first_)
    if (ex->frame == frame && !ex->holds) return ex;
  for (const ClientId id : busy_) {
    const Lane& lane = lanes_.at(id);
    if (lane.queue.empty()) continue;
    const ExchangePtr& next = lane.queue.front();
    if (next->frame == frame && !next->holds) return next;
  }
  return nullptr;
}

void LineScheduler::drop(Exchange& ex) {
  Lane& lane = lanes_.at(ex.origin);
  ex.dead = true;
  removed(ex.origin, lane, ex);
  trim(lane);
}

std::vector<ExchangePtr> LineScheduler::clear(ClientId id) {
  std::vector<ExchangePtr> live;
  const auto it = lanes_.find(id);
  if (it == lanes_.end()) return live;
  Lane& lane = it->second;
  for (ExchangePtr& ex : lane.queue) {
    ex->queued = false;
    if (!ex->dead) live.push_back(std::move(ex));
  }
  lane.queue.clear();
  busy_.erase(id);
  lane.live = 0;
  lane.sets = 0;
  return live;
}

std::optional<ClientId> LineScheduler::nextInTurn() const {
  if (holder_) {
    const auto it = lanes_.find(*holder_);
    if (it == lanes_.end() || it->second.live == 0) return std::nullopt;
    return holder_;
  }
  // The client whose turn starts earliest; among equals, the one whose frame has waited longest,
  // then the first after the one served last.
  const Lane* best = nullptr;
  ClientId bestId = 0;
  auto it = busy_.upper_bound(lastTurn_);
  for (std::size_t n = 0; n < busy_.size(); ++n, ++it) {
    if (it == busy_.end()) it = busy_.begin();
    const Lane& lane = lanes_.at(*it);
    if (!best || lane.turnStart < best->turnStart ||
        (lane.turnStart == best->turnStart &&
         lane.queue.front()->queuedAt < best->queue.front()->queuedAt)) {
      best = &lane;
      bestId = *it;
    }
  }
  if (!best) return std::nullopt;
  return bestId;
}

const ExchangePtr& LineScheduler::front(ClientId id) const { return lanes_.at(id).queue.front(); }

ExchangePtr LineScheduler::takeTurn(ClientId id) {
  Lane& lane = lanes_.at(id);
  ExchangePtr ex = std::move(lane.queue.front());
  lane.queue.pop_front();
  ex->queued = false;
  removed(id, lane, *ex);
  trim(lane);
  lastTurn_ = id;
  turnClock_ = lane.turnStart;
  lane.turnEnd = lane.turnStart + 1;
  if (lane.live > 0) lane.turnStart = lane.turnEnd;
  if (ex->holds) holder_ = id;
  return ex;
}

void LineScheduler::withdraw(ClientId id) {
  Lane& lane = lanes_.at(id);
  lane.queue.front()->queued = false;
  removed(id, lane, *lane.queue.front());
  lane.queue.pop_front();
  trim(lane);
}

void LineScheduler::turnGivenUp(ClientId id) {
  Lane& lane = lanes_[id];
  lane.turnEnd = lane.turnStart + 1;
}

void LineScheduler::endHold(ClientId id) {
  if (holder_ == id) holder_.reset();
}

void LineScheduler::added(ClientId id, Lane& lane, const Exchange& ex) {
  if (lane.live++ == 0) busy_.insert(id);
  if (!ex.isRead()) ++lane.sets;
}

void LineScheduler::removed(ClientId id, Lane& lane, const Exchange& ex) {
  if (--lane.live == 0) busy_.erase(id);
  if (!ex.isRead()) --lane.sets;
}

void LineScheduler::trim(Lane& lane) {
  while (!lane.queue.empty() && lane.queue.front()->dead) lane.queue.pop_front();
  while (!lane.queue.empty() && lane.queue.back()->dead) lane.queue.pop_back();
}

}  // namespace catdeck::hub
