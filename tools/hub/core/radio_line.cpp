#include "tools/hub/core/radio_line.hpp"

#include "protocol/cat_answers.hpp"

#include <utility>

namespace catdeck::hub {

RadioLine::RadioLine(const Timing& timing)
    : timing_(timing), exchangeMs_(static_cast<double>(timing.exchangeMs)) {}

void RadioLine::start(ExchangePtr ex, Millis now) {
  current_ = std::move(ex);
  current_->startedAt = now;
  time(now);
}

void RadioLine::frameSent(Millis now) {
  if (current_ && current_->answer.empty()) time(now);
}

void RadioLine::time(Millis now) {
  current_->sentAt = now;
  current_->deadline =
      now + (current_->isRead() ? timing_.answerMs
                                : Millis{settle_ms(timing_.model, current_->frame.opcode())});
}

ExchangePtr RadioLine::finish(Millis now) {
  ExchangePtr ex = std::move(current_);
  busyMs_ += now - ex->sentAt;
  exchangeMs_ = 0.9 * exchangeMs_ + 0.1 * static_cast<double>(now - ex->startedAt);
  return ex;
}

RadioLine::Heard RadioLine::heard(const std::uint8_t* data, std::size_t size, Millis now) {
  Heard heard;
  if (silent_) {
    // After a silence it may answer, late, what it was asked while it seemed silent: none of
    // these bytes is taken for an answer, a read on the line goes out again, and the line waits
    // until the radio has been quiet for a moment.
    stray_ += size;
    quietUntil_ = now + timing_.quietMs;
    if (current_ && current_->isRead()) {
      busyMs_ += now - current_->sentAt;
      current_->answer.clear();
      retry_ = std::move(current_);
      heard.exchange = retry_;
      heard.again = true;
    }
    return heard;
  }
  heard.exchange = current_;
  for (std::size_t i = 0; i < size; ++i) {
    if (!current_ || heard.answered) {
      ++stray_;
      continue;
    }
    Exchange& ex = *current_;
    if (ex.isRead() && ex.answer.size() < ex.size.most) {
      ex.answer.push_back(data[i]);
      heard.bytes.push_back(data[i]);
      if (ex.answer.size() == ex.size.most)
        heard.answered = true;
      else if (ex.answer.size() >= ex.size.least)
        ex.deadline = now + timing_.txMeterGapMs;  // the TX meter: one byte, or two
    } else if (!ex.isRead() && ex.answer.empty()) {
      ex.answer.push_back(data[i]);  // the acknowledgement some radios send
      heard.bytes.push_back(data[i]);
      heard.answered = true;
    } else {
      ++stray_;
    }
  }
  if (heard.answered) finish(now);
  return heard;
}

std::optional<RadioLine::Ended> RadioLine::tick(Millis now) {
  if (!current_ || now < current_->deadline) return std::nullopt;
  const bool answered = !current_->isRead() || current_->answer.size() >= current_->size.least;
  Ended ended{finish(now), !answered, false};
  if (!answered && !silent_) ended.fellSilent = silent_ = true;
  return ended;
}

RadioLine::Quiet RadioLine::quiet(Millis now) {
  if (!quietUntil_) return Quiet::None;
  if (now < *quietUntil_) return Quiet::Waiting;
  quietUntil_.reset();
  silent_ = false;
  return Quiet::Over;
}

bool RadioLine::retryDue() {
  if (retry_ && retry_->unwanted()) retry_.reset();
  return retry_ != nullptr;
}

ExchangePtr RadioLine::takeRetry() { return std::move(retry_); }

std::vector<ExchangePtr> RadioLine::lost(Millis now) {
  std::vector<ExchangePtr> dropped;
  if (current_) {
    busyMs_ += now - current_->sentAt;
    dropped.push_back(std::move(current_));
  }
  if (retry_) dropped.push_back(std::move(retry_));
  quietUntil_.reset();
  return dropped;
}

void RadioLine::back() {
  silent_ = false;
  stray_ = 0;
}

std::optional<Millis> RadioLine::nextDeadline() const {
  // The quiet holds back the next exchange: while one is on the line, its end comes first.
  if (current_) return current_->deadline;
  return quietUntil_;
}

}  // namespace catdeck::hub
