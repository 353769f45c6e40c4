#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace catdeck {

// The serial ports present, by name ("ttyUSB0", "ttyACM0", "ttyS0"), read from sysfs under
// `sysRoot` without opening any device. The set and the order are those Qt SerialPort reports
// through udev: every tty that hangs off a hardware device (plus the parentless Bluetooth
// rfcomm, tty0tty and gadget ports), sorted by device path. An on-board UART slot that the
// serial core reports as having no hardware (type 0) is left out, as Qt does for 8250 slots.
std::vector<std::string> list_serial_ports(std::string_view sysRoot = "/sys");

}  // namespace catdeck
