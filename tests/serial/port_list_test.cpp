#include "serial/port_list.hpp"

#include <QSerialPortInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace catdeck {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in a temporary folder: class/tty/NAME links to the device's directory under
// devices/, as the kernel lays it out.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/catdeck-sysfs-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "class/tty");
  }
  ~FakeSysfs() { fs::remove_all(root_); }

  // A tty at devices/DEVPATH/tty/NAME; with a parent device (the "device" link) when `parent`
  // is given, and a serial-core type when `uartType` is not negative.
  void add(const std::string& name, const std::string& devpath, const std::string& parent = "",
           int uartType = -1) {
    const fs::path dir = root_ / "devices" / devpath / "tty" / name;
    fs::create_directories(dir);
    if (!parent.empty()) {
      fs::create_directories(root_ / "devices" / parent);
      fs::create_directory_symlink(root_ / "devices" / parent, dir / "device");
    }
    if (uartType >= 0) std::ofstream(dir / "type") << uartType << "\n";
    fs::create_directory_symlink("../../devices/" + devpath + "/tty/" + name,
                                 root_ / "class/tty" / name);
  }

  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

TEST(PortList, EveryHardwarePortInDevicePathOrder) {
  FakeSysfs sys;
  // Added out of order: the listing sorts by device path, as udev enumerates.
  sys.add("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB1",
          "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB1");
  sys.add("ttyS0", "pnp0/00:04", "pnp0/00:04", 4);
  sys.add("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0",
          "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");
  sys.add("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0",
          "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
  sys.add("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1",
          "platform/serial8250/serial8250:0/serial8250:0.1", 0);  // an empty UART slot
  sys.add("ttyS2", "platform/serial8250/serial8250:0/serial8250:0.2",
          "platform/serial8250/serial8250:0/serial8250:0.2", 4);
  sys.add("tty0", "virtual/tty");  // consoles and ptys have no parent device
  sys.add("ptmx", "virtual/tty");
  sys.add("rfcomm0", "virtual/tty");  // Bluetooth ports have none either, but count
  sys.add("rfcomm256", "virtual/tty");
  sys.add("rfcommX", "virtual/tty");
  sys.add("tnt0", "virtual/tty");
  sys.add("ttyGS0", "virtual/tty");
  sys.add("serial!ttyX0", "platform/x", "platform/x");
  EXPECT_EQ(list_serial_ports(sys.root()),
            (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS2", "serial/ttyX0",
                                      "ttyS0", "rfcomm0", "tnt0", "ttyGS0"}));
}

TEST(PortList, NoSysfsNoPorts) {
  EXPECT_TRUE(list_serial_ports("/nonexistent-catdeck-sysfs").empty());
}

TEST(PortList, SameAsQtSerialPortOnThisMachine) {
  std::vector<std::string> qt;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    qt.push_back(info.portName().toStdString());
  EXPECT_EQ(list_serial_ports(), qt);
}

}  // namespace
}  // namespace catdeck
