#pragma once

#include "protocol/cat_frame.hpp"
#include "serial/port.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck {

// Status line texts.
namespace status {
inline constexpr std::string_view kSelectSettings = "Please Select Port Settings";
inline constexpr std::string_view kAlreadyOpen = "Port isn't openned";
inline constexpr std::string_view kOpened = "Port is openned";
inline constexpr std::string_view kNotFree = "Port isn't free";
inline constexpr std::string_view kClosed = "Port closed";
inline constexpr std::string_view kNotOpened = "Port Not Opened";
inline constexpr std::string_view kInvalidBaudRate = "Invalid baud rate";
inline constexpr std::string_view kNotFound = "Port not found";
inline constexpr std::string_view kOpenFailedPrefix = "Port open failed: ";
inline constexpr std::string_view kWriteFailedPrefix = "Write failed: ";
inline constexpr std::string_view kInvalidFrequency = "Invalid frequency";
inline constexpr std::string_view kFrequencyOutOfRange = "Frequency out of range";
}  // namespace status

// The connection indicator's levels.
inline constexpr int kIndicatorClosed = 0;
inline constexpr int kIndicatorOpen = 100;

// What a flow asks the window to show; an empty field leaves that control as it is.
struct Outcome {
  std::optional<std::string> status;
  std::optional<int> indicator;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The rate box's text as a rate: a decimal entry above zero.
std::optional<std::int32_t> parse_baud_rate(std::string_view text);

// The status text for a frequency entry that yields no frame; empty for FrequencyError::None.
std::string_view frequency_error_text(FrequencyError error);

// The serial link to the radio: the open, close and send flows on one port. Single-threaded:
// each flow finishes, including the write, before it returns.
class SerialLink {
 public:
  explicit SerialLink(std::unique_ptr<SerialPort> port);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  std::vector<std::string> listPorts() const;
  bool isOpen() const;

  Outcome open(std::string_view portText, std::string_view rateText);
  Outcome close();
  Outcome send(const CatFrame& frame);
  // Builds the set-frequency frame from the entry first, so a bad entry fails the same way
  // whether the port is open or not, then sends it.
  Outcome sendFrequency(std::string_view text, FrequencyUnit unit);

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace catdeck
