#include "serial/serial_link.hpp"

#include "protocol/decimal_entry.hpp"

#include <thread>

namespace catdeck {
namespace {

Outcome statusOnly(std::string_view text) { return {std::string(text), std::nullopt}; }

}  // namespace

std::string status::stale_lock_text(std::string_view lockFile) {
  return std::string(kStaleLockPrefix) + std::string(lockFile);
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
  if (portText.empty() || rateText.empty()) return statusOnly(status::kSelectSettings);
  if (port_->isOpen()) return statusOnly(status::kAlreadyOpen);

  const auto rate = parse_baud_rate(rateText);
  if (!rate) return statusOnly(status::kInvalidBaudRate);

  PortSettings settings;
  settings.name = std::string(portText);
  settings.baudRate = *rate;
  const OpenResult result = port_->open(settings);
  switch (result.status) {
    case OpenResult::Status::Opened:
      return {std::string(status::kOpened), kIndicatorOpen};
    case OpenResult::Status::AccessDenied:
      return statusOnly(status::kNotFree);
    case OpenResult::Status::NotFound:
      return statusOnly(status::kNotFound);
    case OpenResult::Status::StaleLock:
      return statusOnly(status::stale_lock_text(result.reason));
    case OpenResult::Status::Failed:
      break;
  }
  return {std::string(status::kOpenFailedPrefix) + result.reason, std::nullopt};
}

Outcome SerialLink::close() {
  // Holding the port through the gap keeps any other program from starting a frame in it.
  if (port_->isOpen()) waitOutTheGap();
  port_->close();
  return {std::string(status::kClosed), kIndicatorClosed};
}

Outcome SerialLink::send(const CatFrame& frame) {
  if (!port_->isOpen()) return statusOnly(status::kNotOpened);
  waitOutTheGap();
  const WriteResult result = port_->write(frame.data(), CatFrame::size);
  if (result.ok()) return {};
  quietUntil_ = clock_.now() + kQuietAfterFailure;
  return {std::string(status::kWriteFailedPrefix) + result.reason, std::nullopt};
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
