#include "tools/sim/line_settings.hpp"

namespace catdeck::sim {
namespace {

long baudOf(speed_t speed) {
  switch (speed) {
    case B0:
      return 0;
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    default:
      return -1;  // a rate outside the standard table
  }
}

}  // namespace

std::string LineSettings::describe() const {
  return (baud < 0 ? std::string("?") : std::to_string(baud)) + " " + std::to_string(dataBits) +
         parity + std::to_string(stopBits);
}

LineSettings line_settings(const termios& t) {
  LineSettings s;
  s.baud = baudOf(cfgetospeed(&t));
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
