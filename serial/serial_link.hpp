#pragma once

#include "protocol/cat_frame.hpp"
#include "protocol/radio_models.hpp"
#include "serial/port.hpp"

#include <chrono>
#include <functional>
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
// These three stand for a longer text, which the outcome carries as its detail.
inline constexpr std::string_view kOpenFailed = "Port open failed";
inline constexpr std::string_view kWriteFailed = "Write failed";
inline constexpr std::string_view kStaleLock = "Port locked by a stale lock file";
inline constexpr std::string_view kReadFailedPrefix = "Read failed: ";
inline constexpr std::string_view kInvalidFrequency = "Invalid frequency";
inline constexpr std::string_view kFrequencyOutOfRange = "Frequency out of range";
// The detail of kStaleLock: a lock file left by a program that is gone, which this user may not
// remove; the text names the file and ends with the command that clears it.
inline constexpr std::string_view kStaleLockPrefix =
    "Port locked by a program that is no longer running; to free it, remove its lock file: "
    "sudo rm ";

// The whole text for a port this user may not open. The status line says kNotFree for it, as for
// a port another program holds; the programs that print the whole text say this.
inline constexpr std::string_view kPermissionDenied =
    "permission denied: add yourself to the dialout group";

std::string stale_lock_text(std::string_view lockFile);
// The whole text for a port that did not open (the status line may show a shorter one).
std::string open_failure_text(const OpenResult& result);
}  // namespace status

// The connection indicator's levels.
inline constexpr int kIndicatorClosed = 0;
inline constexpr int kIndicatorOpen = 100;

// What a flow asks the window to show; an empty field leaves that control as it is.
struct Outcome {
  std::optional<std::string> status;  // short enough for the window's status line
  std::optional<int> indicator;
  // The whole text, where the status stands for a longer one (the reason, the file and the
  // command that frees it): for the status line's tooltip, the trace and catdeck-send's error.
  std::string detail = {};

  // What to tell someone who reads it all.
  std::string text() const { return detail.empty() ? status.value_or("") : detail; }

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The rate box's text as a rate: a decimal entry above zero.
std::optional<std::int32_t> parse_baud_rate(std::string_view text);

// The status text for a frequency entry that yields no frame; empty for FrequencyError::None.
std::string_view frequency_error_text(FrequencyError error);

// How long the line stays quiet after a write that failed or timed out part-way: longer than
// the radio waits for the rest of a frame, so it drops the partial frame instead of completing
// it with the next one.
inline constexpr std::chrono::milliseconds kQuietAfterFailure{kFrameGapMs + 20};

// How long the radio may take to answer a read, counted from the moment the request has left.
inline constexpr std::chrono::milliseconds kAnswerTimeout{kAnswerLimitMs};

// The answer to a read, as far as it came.
struct Answer {
  enum class Status {
    Waiting,   // the request has left; the answer is not complete and the time is not up
    Complete,  // every byte came
    Short,     // some bytes came, not all, within kAnswerTimeout
    None,      // nothing came within kAnswerTimeout
    Failed,    // the port is closed, or the write or the read failed (`reason`)
  } status = Status::Failed;
  CatFrame request{};
  std::vector<std::uint8_t> bytes;
  std::string reason;

  bool done() const { return status != Status::Waiting; }
};

// The link's clock and sleep; tests replace them to see the order and timing of calls.
struct LinkClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep;

  static LinkClock system();
};

// The serial link to the radio: the open, close and send flows on one port, and reads.
// Single-threaded: each flow finishes, including the write, before it returns. After a failed
// write the next send, and the close, wait until the line has been quiet for kQuietAfterFailure.
//
// A read sends its request as a send does (whole, drained, after the quiet gap), having first
// thrown away what came unasked; the answer is then collected with answer(), which never blocks,
// or awaitAnswer(). One exchange at a time: a send, or the next read, made while an answer is
// still due first waits for it (at most kAnswerTimeout), and the answer is kept for answer().
class SerialLink {
 public:
  explicit SerialLink(std::unique_ptr<SerialPort> port, LinkClock clock = LinkClock::system());
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  std::vector<std::string> listPorts() const;
  bool isOpen() const;
  // The rate the port was opened at; 0 while closed.
  std::int32_t baudRate() const { return isOpen() ? baudRate_ : 0; }

  Outcome open(std::string_view portText, std::string_view rateText);
  // Why the port refused the last open, for a program that tells the whole reason where the
  // status line has a short one (status::open_failure_text); Opened when the port did not.
  const OpenResult& portRefusal() const { return portRefusal_; }
  Outcome close();
  Outcome send(const CatFrame& frame);
  // Builds the set-frequency frame from the entry first, so a bad entry fails the same way
  // whether the port is open or not, then sends it.
  Outcome sendFrequency(std::string_view text, FrequencyUnit unit);

  // Sends the read `request` (an opcode that answer_size() knows): Waiting, or Failed.
  Answer startRead(const CatFrame& request);
  // The read's answer as far as it has come, without blocking. Once it is final it is handed
  // out once and the link holds no read any more; with no read, Failed.
  Answer answer();
  // The same, waiting until it is final.
  Answer awaitAnswer();
  bool reading() const { return read_.has_value(); }

 private:
  struct PendingRead {
    Answer answer;
    std::size_t least = 0;  // bytes that make a whole answer
    std::size_t most = 0;
    std::chrono::steady_clock::time_point deadline;
  };

  Outcome openPort(std::string_view portText, std::string_view rateText);
  void waitOutTheGap();
  Outcome write(const CatFrame& frame);
  void collect(int timeoutMs);
  Answer handOut();

  std::unique_ptr<SerialPort> port_;
  LinkClock clock_;
  std::optional<std::chrono::steady_clock::time_point> quietUntil_;
  std::optional<PendingRead> read_;
  std::int32_t baudRate_ = 0;
  OpenResult portRefusal_;
};

}  // namespace catdeck
