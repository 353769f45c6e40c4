#pragma once

#include "serial/qt_serial_port.hpp"
#include "serial/termios_port.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace catdeck::test {

// Both implementations of SerialPort, for typed tests, named "Qt" and "Termios" in the output.
using BothPorts = ::testing::Types<QtSerialPort, TermiosPort>;

struct PortTypeNames {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, QtSerialPort> ? "Qt" : "Termios";
  }
};

// The other implementation.
template <typename Port>
using OtherPort = std::conditional_t<std::is_same_v<Port, QtSerialPort>, TermiosPort, QtSerialPort>;

}  // namespace catdeck::test
