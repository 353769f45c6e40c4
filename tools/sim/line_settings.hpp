#pragma once

#include <termios.h>

#include <string>

namespace catdeck::sim {

// The line settings a terminal carries, as the sender set them.
struct LineSettings {
  long baud = 0;
  int dataBits = 8;
  char parity = 'N';  // N, E or O
  int stopBits = 1;

  bool isCat() const { return dataBits == 8 && parity == 'N' && stopBits == 2; }
  std::string describe() const;  // "4800 8N2"
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

LineSettings line_settings(const termios& t);

// The radio's own line: its CAT rate, 8 data bits, no parity, 2 stop bits.
LineSettings radio_line(long baud);

// Why the radio cannot understand a sender on line `sender` (it hears garbage), or an empty
// string when it can.
std::string mismatch(const LineSettings& sender, const LineSettings& radio);

}  // namespace catdeck::sim
