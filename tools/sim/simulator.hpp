#pragma once

#include "serial/pseudo_terminal.hpp"
#include "tools/sim/line_settings.hpp"
#include "tools/sim/options.hpp"
#include "tools/sim/pacing.hpp"
#include "tools/sim/virtual_radio.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace catdeck::sim {

// The radio behind the pseudo-terminal: reads what senders write to `slave` from `master`,
// answers them paced as the radio would, and prints one line per event on standard output.
class Simulator {
 public:
  Simulator(const Options& options, PseudoTerminal& port, int stopSignals);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Prints a line; false once nobody reads standard output any more.
  bool printText(const std::string& line);

  // Until a byte on `stopSignals`, or until standard output goes away.
  void run();

 private:
  Micros clock() const;
  int timeoutMs() const;
  void print(const RadioEvent& event);
  void onOpenOrClose();
  void dropUnread(const char* reason);
  void reportUnread(std::size_t count, const char* reason);
  std::size_t unreadBytes() const;
  void checkUnread(Micros now);
  void onBytes();
  void reportLine(const LineSettings& line, const std::string& why);
  void noteGarbage(const std::uint8_t* bytes, std::size_t size, const std::string& why, Micros now);
  void flushGarbage();
  void take(const RadioEvent& event, Micros received);
  void writeDue(Micros now);

  struct Scheduled {
    Micros at;
    std::uint8_t byte;
  };

  const Options& options_;
  int master_;
  int slave_;
  int stopSignals_;
  PseudoTerminal& port_;  // its opens and closes are watched, so that a new sender never gets
                          // answers meant for another
  int holders_ = 0;       // senders holding the port open, as far as the opens seen tell
  bool outputOk_ = true;
  VirtualRadio radio_;
  LineSettings radioLine_;
  Pacer pacer_;
  UnreadAnswers unread_;
  std::optional<LineSettings> reported_;
  std::deque<Scheduled> scheduled_;
  std::vector<std::uint8_t> garbage_;
  std::string garbageWhy_;
  Micros garbageLast_{};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace catdeck::sim
