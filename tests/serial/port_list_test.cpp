#include "serial/port_list.hpp"

#include <QSerialPortInfo>

#include <gtest/gtest.h>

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

  // A file under devices/DEVPATH, as a USB device's idVendor, manufacturer and product.
  void write(const std::string& devpath, const std::string& file, const std::string& text) {
    std::ofstream(root_ / "devices" / devpath / file) << text << "\n";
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

// A /dev beside the fake sysfs: by-id links to the ports, as udev makes them.
TEST(PortList, DescriptionsCarryTheStableNameAndTheUsbDevice) {
  FakeSysfs sys;
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
  sys.add("ttyUSB0", usb + "/1-2:1.0/ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
  sys.write(usb, "idVendor", "0403");
  sys.write(usb, "manufacturer", "FTDI");
  sys.write(usb, "product", "FT232R USB UART");
  const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-3";
  sys.add("ttyACM0", acm + "/1-3:1.0", acm + "/1-3:1.0");
  sys.write(acm, "idVendor", "1234");
  sys.write(acm, "product", "CAT Interface");  // no manufacturer string
  sys.add("ttyS0", "pnp0/00:04", "pnp0/00:04", 4);

  const fs::path dev = fs::path(sys.root()) / "dev";
  fs::create_directories(dev / "serial/by-id");
  fs::create_symlink("../../ttyUSB0",
                     dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0");
  fs::create_symlink("../../ttyACM0", dev / "serial/by-id/usb-CAT_Interface-if00");

  const std::vector<PortDescription> ports = describe_serial_ports(sys.root(), dev.string());
  EXPECT_EQ(ports, (std::vector<PortDescription>{
                       {"ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0",
                        "FTDI FT232R USB UART"},
                       {"ttyACM0", "/dev/serial/by-id/usb-CAT_Interface-if00", "CAT Interface"},
                       {"ttyS0", "", ""},
                   }));
  EXPECT_EQ(format_port_description(ports[1], 7),
            "ttyACM0  /dev/serial/by-id/usb-CAT_Interface-if00  (CAT Interface)");
  EXPECT_EQ(format_port_description(ports[2], 7), "ttyS0");
  // Without a /dev tree the names and descriptions stay.
  EXPECT_EQ(describe_serial_ports(sys.root(), "/nonexistent-catdeck-dev")[0].description,
            "FTDI FT232R USB UART");
}

TEST(PortList, NoSysfsNoPorts) {
  EXPECT_TRUE(list_serial_ports("/nonexistent-catdeck-sysfs").empty());
}

// Qt SerialPort reads the same sysfs, but tells an empty 8250 UART slot (ttyS*) from a present
// port in a way that newer kernels (6.5 and later) defeat; elsewhere the two agree.
TEST(PortList, SameAsQtSerialPortOnThisMachineBesidesBuiltInUarts) {
  auto builtIn = [](const std::string& name) { return name.starts_with("ttyS"); };
  std::vector<std::string> qt;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    if (!builtIn(info.portName().toStdString())) qt.push_back(info.portName().toStdString());
  std::vector<std::string> ours = list_serial_ports();
  std::erase_if(ours, builtIn);
  EXPECT_EQ(ours, qt);
}

}  // namespace
}  // namespace catdeck
