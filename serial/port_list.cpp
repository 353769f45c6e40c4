#include "serial/port_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace catdeck {
namespace {

// Ports that have no parent device and are serial ports all the same: Bluetooth rfcomm0..255,
// the tty0tty null modem and the USB gadget serial driver.
bool parentlessSerial(std::string_view name) {
  if (name.starts_with("tnt") || name.starts_with("ttyGS")) return true;
  if (!name.starts_with("rfcomm") || name.size() == 6) return false;
  const std::string digits(name.substr(6));
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(digits.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && number >= 0 && number <= 255;
}

// A serial-core port reports its UART type; 0 means no hardware answered at that slot.
bool placeholderUart(const std::string& ttyDir) {
  const int fd = ::open((ttyDir + "/type").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[16] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 && std::strtol(text, nullptr, 10) == 0;
}

}  // namespace

std::vector<std::string> list_serial_ports(std::string_view sysRoot) {
  const std::string classDir = std::string(sysRoot) + "/class/tty";
  DIR* dir = ::opendir(classDir.c_str());
  if (!dir) return {};

  std::vector<std::pair<std::string, std::string>> found;  // device path, name
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string ttyDir = classDir + "/" + entry->d_name;
    char target[4096];
    const ssize_t n = ::readlink(ttyDir.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;  // sysfs lists devices as links; anything else is not one
    struct stat parent {};
    const bool hasParent = ::stat((ttyDir + "/device").c_str(), &parent) == 0;
    if (!hasParent && !parentlessSerial(name)) continue;
    if (hasParent && placeholderUart(ttyDir)) continue;

    // udev names a device by the last part of its path, with '!' standing for '/'.
    std::string portName(name);
    std::replace(portName.begin(), portName.end(), '!', '/');
    // "../../devices/pnp0/00:00/tty/ttyS0": what follows the leading "../" is the device path.
    std::string_view path(target, static_cast<std::size_t>(n));
    while (path.starts_with("../")) path.remove_prefix(3);
    found.emplace_back(std::string(path), std::move(portName));
  }
  ::closedir(dir);

  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [path, portName] : found) names.push_back(std::move(portName));
  return names;
}

namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The by-id links, by the name of the device each leads to ("ttyUSB0"). Several links to one
// device: the first in name order.
std::map<std::string, std::string> stableLinks(std::string_view devRoot) {
  std::map<std::string, std::string> links;
  const fs::path byId = fs::path(devRoot) / "serial/by-id";
  std::error_code error;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(byId, error)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& link : entries) {
    const fs::path target = fs::read_symlink(link, error);
    if (error) continue;
    const fs::path device = (link.parent_path() / target).lexically_normal();
    const fs::path relative = device.lexically_relative(fs::path(devRoot).lexically_normal());
    if (relative.empty() || *relative.begin() == "..") continue;
    links.emplace(relative.string(),
                  (fs::path("/dev") / "serial/by-id" / link.filename()).string());
  }
  return links;
}

// "maker product" of the USB device a tty hangs off: the nearest directory above its device
// that has an idVendor file.
std::string usbDescription(std::string_view sysRoot, const std::string& sysName) {
  std::error_code error;
  fs::path dir = fs::canonical(fs::path(sysRoot) / "class/tty" / sysName / "device", error);
  if (error) return {};
  const fs::path top = fs::canonical(fs::path(sysRoot), error);
  for (; !error && dir != top && dir.has_relative_path(); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor")) continue;
    const std::string maker = firstLine(dir / "manufacturer");
    const std::string product = firstLine(dir / "product");
    if (maker.empty() || product.starts_with(maker)) return product;
    return product.empty() ? maker : maker + " " + product;
  }
  return {};
}

}  // namespace

std::vector<PortDescription> describe_serial_ports(std::string_view sysRoot,
                                                   std::string_view devRoot) {
  const std::map<std::string, std::string> links = stableLinks(devRoot);
  std::vector<PortDescription> ports;
  for (const std::string& name : list_serial_ports(sysRoot)) {
    PortDescription port{name, {}, {}};
    if (const auto link = links.find(name); link != links.end()) port.stablePath = link->second;
    std::string sysName = name;  // sysfs writes '/' in a name as '!'
    std::replace(sysName.begin(), sysName.end(), '/', '!');
    port.description = usbDescription(sysRoot, sysName);
    ports.push_back(std::move(port));
  }
  return ports;
}

std::string format_port_description(const PortDescription& port, std::size_t nameWidth) {
  std::string line = port.name;
  if (port.stablePath.empty() && port.description.empty()) return line;
  line.resize(std::max(nameWidth, port.name.size()), ' ');
  if (!port.stablePath.empty()) line += "  " + port.stablePath;
  if (!port.description.empty()) line += "  (" + port.description + ")";
  return line;
}

}  // namespace catdeck
