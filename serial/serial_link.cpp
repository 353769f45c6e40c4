#include "serial/serial_link.hpp"

#include "protocol/cat_answers.hpp"
#include "protocol/decimal_entry.hpp"
#include "text/hex.hpp"
#include "text/trace.hpp"

#include <algorithm>

#include <thread>

namespace catdeck {
namespace {

Outcome statusOnly(std::string_view text) { return {std::string(text), std::nullopt}; }

// The status line gets a short text where the whole one would not fit it.
Outcome openFailure(const OpenResult& result) {
  std::string whole = status::open_failure_text(result);
  switch (result.status) {
    case OpenResult::Status::StaleLock:
      return {std::string(status::kStaleLock), std::nullopt, std::move(whole)};
    case OpenResult::Status::Opened:
    case OpenResult::Status::Failed:
      return {std::string(status::kOpenFailed), std::nullopt, std::move(whole)};
    case OpenResult::Status::PermissionDenied:
      return statusOnly(status::kNotFree);
    case OpenResult::Status::AccessDenied:
    case OpenResult::Status::NotFound:
      break;
  }
  return statusOnly(whole);
}

}  // namespace

std::string status::stale_lock_text(std::string_view lockFile) {
  return std::string(kStaleLockPrefix) + std::string(lockFile);
}

std::string status::open_failure_text(const OpenResult& result) {
  switch (result.status) {
    case OpenResult::Status::AccessDenied:
      return std::string(kNotFree);
    case OpenResult::Status::PermissionDenied:
      return std::string(kPermissionDenied);
    case OpenResult::Status::NotFound:
      return std::string(kNotFound);
    case OpenResult::Status::StaleLock:
      return stale_lock_text(result.reason);
    case OpenResult::Status::Opened:
    case OpenResult::Status::Failed:
      break;
  }
  return std::string(kOpenFailed) + ": " + result.reason;
}

LinkClock LinkClock::system() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }};
}

std::optional<std::int32_t> parse_baud_rate(std::string_view text) {
  const auto rate = parse_decimal_entry(text);
  if (!rate || *rate <= 0) return std::nullopt;
  return rate;
}

std::string_view frequency_error_text(FrequencyError error) {
  switch (error) {
    case FrequencyError::NotANumber:
      return status::kInvalidFrequency;
    case FrequencyError::OutOfRange:
      return status::kFrequencyOutOfRange;
    case FrequencyError::None:
      break;
  }
  return {};
}

SerialLink::SerialLink(std::unique_ptr<SerialPort> port, LinkClock clock)
    : port_(std::move(port)), clock_(std::move(clock)) {}

SerialLink::~SerialLink() { close(); }

std::vector<std::string> SerialLink::listPorts() const { return port_->portNames(); }

bool SerialLink::isOpen() const { return port_->isOpen(); }

Outcome SerialLink::open(std::string_view portText, std::string_view rateText) {
  portRefusal_ = {};
  Outcome outcome = openPort(portText, rateText);
  if (trace_on())
    trace("open " + std::string(portText) + " at " + std::string(rateText) + ": " + outcome.text());
  return outcome;
}

Outcome SerialLink::openPort(std::string_view portText, std::string_view rateText) {
  if (portText.empty() || rateText.empty()) return statusOnly(status::kSelectSettings);
  if (port_->isOpen()) return statusOnly(status::kAlreadyOpen);

  const auto rate = parse_baud_rate(rateText);
  if (!rate) return statusOnly(status::kInvalidBaudRate);

  PortSettings settings;
  settings.name = std::string(portText);
  settings.baudRate = *rate;
  const OpenResult result = port_->open(settings);
  if (!result.ok()) {
    portRefusal_ = result;
    return openFailure(result);
  }
  baudRate_ = *rate;
  return {std::string(status::kOpened), kIndicatorOpen};
}

Outcome SerialLink::close() {
  read_.reset();  // an answer still due is nobody's any more
  // Holding the port through the gap keeps any other program from starting a frame in it.
  if (port_->isOpen()) waitOutTheGap();
  port_->close();
  return {std::string(status::kClosed), kIndicatorClosed};
}

Outcome SerialLink::send(const CatFrame& frame) {
  if (!port_->isOpen()) return statusOnly(status::kNotOpened);
  // The radio takes one exchange at a time: the answer still due comes first.
  if (read_ && !read_->answer.done()) collect(-1);
  return write(frame);
}

Outcome SerialLink::write(const CatFrame& frame) {
  waitOutTheGap();
  const WriteResult result = port_->write(frame.data(), CatFrame::size);
  if (trace_on())
    trace("frame " + format_bytes(frame.data(), CatFrame::size) + ": " +
          (result.ok() ? std::string("sent") : result.reason));
  if (result.ok()) return {};
  quietUntil_ = clock_.now() + kQuietAfterFailure;
  return {std::string(status::kWriteFailed), std::nullopt,
          std::string(status::kWriteFailed) + ": " + result.reason};
}

Answer SerialLink::startRead(const CatFrame& request) {
  if (read_) awaitAnswer();  // an answer nobody collected is dropped
  Answer answer;
  answer.request = request;
  if (!port_->isOpen()) {
    answer.reason = status::kNotOpened;
    return answer;
  }
  port_->discardInput();  // a late answer or an acknowledgement is not this read's answer
  const Outcome written = write(request);
  if (written.status) {
    answer.reason = written.text();
    return answer;
  }
  const AnswerSize size = answer_size(request.opcode());
  answer.status = Answer::Status::Waiting;
  read_ = PendingRead{answer, size.least, size.most, clock_.now() + kAnswerTimeout};
  read_->answer.bytes.reserve(size.most);
  return answer;
}

Answer SerialLink::answer() {
  if (!read_) return {};
  if (!read_->answer.done()) collect(0);
  if (!read_->answer.done()) return read_->answer;
  return handOut();
}

Answer SerialLink::awaitAnswer() {
  if (!read_) return {};
  if (!read_->answer.done()) collect(-1);
  return handOut();
}

// Takes what has come, waiting at most until the read's deadline (timeoutMs < 0) or not at all,
// and settles the answer once it is whole or the time is up.
void SerialLink::collect(int timeoutMs) {
  PendingRead& read = *read_;
  std::vector<std::uint8_t>& bytes = read.answer.bytes;
  // Rounded up: the wait never ends before the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(read.deadline - clock_.now()).count();
  const int wait = timeoutMs < 0 ? static_cast<int>(std::max<long long>(left, 0)) : 0;
  std::uint8_t buffer[8];
  const std::size_t wanted = std::min(read.most - bytes.size(), sizeof buffer);
  const ReadResult got = port_->read(buffer, wanted, wait);
  bytes.insert(bytes.end(), buffer, buffer + got.count);
  const bool timeUp = (timeoutMs < 0 && !got.ok()) || clock_.now() >= read.deadline;
  if (got.status == ReadResult::Status::Failed) {
    read.answer.status = Answer::Status::Failed;
    read.answer.reason = std::string(status::kReadFailedPrefix) + got.reason;
  } else if (bytes.size() == read.most || (timeUp && bytes.size() >= read.least)) {
    read.answer.status = Answer::Status::Complete;
  } else if (timeUp) {
    read.answer.status = bytes.empty() ? Answer::Status::None : Answer::Status::Short;
  }
}

Answer SerialLink::handOut() {
  Answer answer = std::move(read_->answer);
  read_.reset();
  return answer;
}

void SerialLink::waitOutTheGap() {
  if (!quietUntil_) return;
  const auto now = clock_.now();
  if (now < *quietUntil_) clock_.sleep(*quietUntil_ - now);
  quietUntil_.reset();
}

Outcome SerialLink::sendFrequency(std::string_view text, FrequencyUnit unit) {
  const FrequencyFrame built = frame_for_frequency(text, unit);
  if (!built.ok()) return statusOnly(frequency_error_text(built.error));
  return send(built.frame);
}

}  // namespace catdeck
