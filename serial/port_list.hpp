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

// A port as `catdeck-send --list` shows it.
struct PortDescription {
  std::string name;         // "ttyUSB0"
  std::string stablePath;   // "/dev/serial/by-id/usb-FTDI_..."; empty when there is none
  std::string description;  // the USB maker and product: "FTDI FT232R USB UART"; or empty
  friend bool operator==(const PortDescription&, const PortDescription&) = default;
};

// The ports of list_serial_ports, in its order, each with the link under DEVROOT/serial/by-id
// that leads to it (the name that survives a reboot, where udev made one) and what its USB
// device says of itself.
std::vector<PortDescription> describe_serial_ports(std::string_view sysRoot = "/sys",
                                                   std::string_view devRoot = "/dev");

// One line for the operator: the name, then the stable path and the description where known.
std::string format_port_description(const PortDescription& port, std::size_t nameWidth);

}  // namespace catdeck
