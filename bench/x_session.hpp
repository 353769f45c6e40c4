#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace catdeck::bench {

using Clock = std::chrono::steady_clock;

// A client of the X server that the programs under test draw on. It sees their windows appear
// (mapped, then first drawn into, through the DAMAGE extension) and moves the pointer, clicks
// and types through the XTEST extension, as an operator's hand would.
class XSession {
 public:
  XSession();  // on the display named by DISPLAY
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Forgets what happened on the screen so far; call it before starting the next program.
  void forget();

  struct Appearance {
    unsigned long window = 0;
    double mappedMs = -1;   // from `since` until the window was mapped
    double paintedMs = -1;  // from `since` until something was first drawn into it
  };
  // Waits until a new top-level window is mapped and drawn into, at most `timeoutMs`.
  Appearance waitForNewWindow(Clock::time_point since, int timeoutMs);

  // Client-area size of a window, in pixels.
  bool size(unsigned long window, int* width, int* height) const;

  // Pointer and keyboard; coordinates are inside `window`. Each call has been sent to the server
  // when it returns (flushed, not waited for).
  void moveTo(unsigned long window, int x, int y);
  void press();
  void release();
  void click(unsigned long window, int x, int y);
  // Types printable ASCII text with the server's keyboard map.
  void type(std::string_view text);

 private:
  struct State;
  std::unique_ptr<State> x_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace catdeck::bench
