#include "unix/sysfs_scan_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace tarnwick {
namespace {

// A sysfs attribute is at most a page.
constexpr size_t kAttributeMax = 4096;

// The text of a regular file, without the newline sysfs ends it with; empty
// when it cannot be read. Opened non-blocking and checked to be a regular
// file, so that a FIFO or a device where an attribute should be cannot hang
// the scan.
std::string ReadAttribute(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::string();
  std::string text;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[kAttributeMax];
    size_t used = 0;
    while (used < sizeof(buffer)) {
      ssize_t got = ::read(fd, buffer + used, sizeof(buffer) - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<size_t>(got);
    }
    text.assign(buffer, used);
  }
  ::close(fd);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Device strings are often padded with spaces.
std::string Trim(const std::string& text) {
  const char* space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The path with every link resolved, or nothing for a missing target or a
// loop of links.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/")
                                                  : path.substr(0, slash);
}

std::string Basename(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `path` lies below `root` (not at it).
bool IsBelow(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// The names in a folder, sorted, without "." and ".."; none for a folder
// that cannot be read.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The bus a device is on: the name of what its "subsystem" link points at.
std::string Subsystem(const std::string& device) {
  std::optional<std::string> target = RealPath(device + "/subsystem");
  return target ? Basename(*target) : std::string();
}

// A node name as the kernel gives it, relative to the device folder, that
// stays inside it: no empty, "." or ".." part.
bool IsSafeNodeName(const std::string& name) {
  if (name.empty()) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The node's name under the device folder: DEVNAME of the tty's uevent,
// which may hold a sub-folder; else the sysfs name, where the kernel has
// written each "/" of a node name as "!".
std::string NodeName(const std::string& ttyFolder, const std::string& ttyName) {
  std::string uevent = ReadAttribute(ttyFolder + "/uevent");
  const std::string key = "DEVNAME=";
  size_t at = 0;
  while (at < uevent.size()) {
    size_t end = uevent.find('\n', at);
    if (end == std::string::npos) end = uevent.size();
    if (uevent.compare(at, key.size(), key) == 0) {
      std::string name = uevent.substr(at + key.size(), end - at - key.size());
      if (IsSafeNodeName(name)) return name;
      break;
    }
    at = end + 1;
  }
  std::string name = ttyName;
  std::replace(name.begin(), name.end(), '!', '/');
  return IsSafeNodeName(name) ? name : std::string();
}

// The link names of a udev folder (serial/by-id, serial/by-path) by the node
// each resolves to; the first name in sorted order where several share one.
std::map<std::string, std::string> LinksByNode(const std::string& folder) {
  std::map<std::string, std::string> links;
  for (const std::string& name : FolderNames(folder)) {
    std::optional<std::string> node = RealPath(folder + "/" + name);
    if (node) links.emplace(*node, name);
  }
  return links;
}

// A USB ID as Windows lists it: its four hex digits in upper case; empty for
// anything else.
std::string UsbId(const std::string& text) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c);
      })) {
    return std::string();
  }
  std::string id = text;
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

// Compares runs of digits as numbers, so that ttyS2 comes before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t aEnd = i, bEnd = j;
      while (aEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[aEnd]))) ++aEnd;
      while (bEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[bEnd]))) ++bEnd;
      size_t aFirst = a.find_first_not_of('0', i), bFirst = b.find_first_not_of('0', j);
      aFirst = std::min(aFirst, aEnd);
      bFirst = std::min(bFirst, bEnd);
      size_t aLength = aEnd - aFirst, bLength = bEnd - bFirst;
      if (aLength != bLength) return aLength < bLength;
      int order = a.compare(aFirst, aLength, b, bFirst, bLength);
      if (order != 0) return order < 0;
      i = aEnd;
      j = bEnd;
    } else {
      if (a[i] != b[j])
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // ttyS01 and ttyS1 still have an order
}

class Scanner {
 public:
  Scanner(const std::string& sysRoot, const std::string& devRoot)
      : sysRoot_(sysRoot),
        devRoot_(devRoot),
        byId_(LinksByNode(devRoot + "/serial/by-id")),
        byPath_(LinksByNode(devRoot + "/serial/by-path")) {
    // Strip the trailing slashes, so that paths read /dev/ttyS0.
    while (devRoot_.size() > 1 && devRoot_.back() == '/') devRoot_.pop_back();
    devices_ = RealPath(sysRoot + "/devices").value_or(RealPath(sysRoot).value_or("/"));
  }

  std::optional<SerialPortInfo> Port(const std::string& ttyName) const;

 private:
  // The device that the port is, above the serial core's own port and
  // controller devices, which newer kernels put between a UART and its tty.
  std::string Hardware(std::string device) const {
    while (Subsystem(device) == "serial-base" && IsBelow(Parent(device), devices_)) {
      device = Parent(device);
    }
    return device;
  }

  // The USB device at or above `device`: the first with idVendor and idProduct.
  std::optional<std::string> UsbDevice(std::string device) const {
    for (; IsBelow(device, devices_); device = Parent(device)) {
      if (!ReadAttribute(device + "/idVendor").empty() &&
          !ReadAttribute(device + "/idProduct").empty()) {
        return device;
      }
    }
    return std::nullopt;
  }

  std::string sysRoot_;
  std::string devRoot_;
  std::string devices_;
  std::map<std::string, std::string> byId_;
  std::map<std::string, std::string> byPath_;
};

std::optional<SerialPortInfo> Scanner::Port(const std::string& ttyName) const {
  std::string ttyFolder = sysRoot_ + "/class/tty/" + ttyName;
  std::optional<std::string> device = RealPath(ttyFolder + "/device");
  if (!device) return std::nullopt;  // a console, a pty, or a broken link
  // The 8250 driver registers its configured number of ports whether or not
  // a UART answers; those it found nothing behind have the type 0.
  if (ReadAttribute(ttyFolder + "/type") == "0") return std::nullopt;
  std::string nodeName = NodeName(ttyFolder, ttyName);
  if (nodeName.empty()) return std::nullopt;
  SerialPortInfo port;
  port.path = devRoot_ + "/" + nodeName;
  // A container's sysfs may show devices that its /dev lacks.
  std::optional<std::string> node = RealPath(port.path);
  if (!node) return std::nullopt;

  std::string hardware = Hardware(*device);
  std::string where;
  if (std::optional<std::string> usb = UsbDevice(hardware)) {
    port.vendorId = UsbId(ReadAttribute(*usb + "/idVendor"));
    port.productId = UsbId(ReadAttribute(*usb + "/idProduct"));
    port.serialNumber = ReadAttribute(*usb + "/serial");
    port.manufacturer = Trim(ReadAttribute(*usb + "/manufacturer"));
    port.friendlyName = Trim(ReadAttribute(*usb + "/product"));
    // The interface (1-1.2:1.0) rather than the device (1-1.2), so that each
    // port of a multi-port adapter has its own.
    std::string below = hardware;
    while (below != *usb && Parent(below) != *usb) below = Parent(below);
    where = Basename(below);
  } else if (IsBelow(hardware, devices_)) {
    where = hardware.substr(devices_.size() == 1 ? 1 : devices_.size() + 1);
  }
  auto found = byId_.find(*node);
  if (found != byId_.end()) port.pnpId = found->second;
  found = byPath_.find(*node);
  port.locationId = found != byPath_.end() ? found->second : where;
  return port;
}

}  // namespace

std::vector<SerialPortInfo> ScanSerialPorts(const std::string& sysRoot,
                                            const std::string& devRoot) {
  Scanner scanner(sysRoot, devRoot);
  std::vector<SerialPortInfo> ports;
  for (const std::string& name : FolderNames(sysRoot + "/class/tty")) {
    if (std::optional<SerialPortInfo> port = scanner.Port(name)) {
      ports.push_back(std::move(*port));
    }
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) {
              return NaturalLess(a.path, b.path);
            });
  return ports;
}

}  // namespace tarnwick
