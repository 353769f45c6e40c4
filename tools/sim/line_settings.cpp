#include "tools/sim/line_settings.hpp"

#include "serial/termios_rates.hpp"

namespace catdeck::sim {
std::string LineSettings::describe() const {
  return (baud < 0 ? std::string("?") : std::to_string(baud)) + " " + std::to_string(dataBits) +
         parity + std::to_string(stopBits);
}

LineSettings line_settings(const termios& t) {
  LineSettings s;
  s.baud = termios_rate(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      s.dataBits = 8;
      break;
  }
  s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

LineSettings radio_line(long baud) { return {baud, 8, 'N', 2}; }

std::string mismatch(const LineSettings& sender, const LineSettings& radio) {
  if (sender == radio) return {};
  return "the sender's line is " + sender.describe() + ", the radio's " + radio.describe();
}

}  // namespace catdeck::sim
