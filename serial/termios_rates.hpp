#pragma once

// The line rates termios names with a constant, both ways. Header only, so that programs that
// set or read a terminal's rate (the virtual radio too) share the table without linking the
// serial library.

#include <termios.h>

#include <cstdint>
#include <utility>

namespace catdeck {

inline constexpr std::pair<std::int32_t, speed_t> kTermiosRates[] = {
    {0, B0},
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
};

// The constant for a rate in bits per second; B0 for a rate without one.
constexpr speed_t termios_speed(std::int64_t rate) {
  for (const auto& [value, constant] : kTermiosRates)
    if (value == rate) return constant;
  return B0;
}

// The rate a constant stands for; -1 for a value that is none of them.
constexpr std::int32_t termios_rate(speed_t speed) {
  for (const auto& [value, constant] : kTermiosRates)
    if (constant == speed) return value;
  return -1;
}

}  // namespace catdeck
