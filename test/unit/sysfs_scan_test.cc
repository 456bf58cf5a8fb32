// ScanSerialPorts over sysfs and /dev trees that each test lays out in a
// temporary folder, in the shapes the kernel and udev give them, and once
// over this machine's own /sys and /dev.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "unix/sysfs_scan_linux.h"

namespace tarnwick {

bool operator==(const SerialPortInfo& a, const SerialPortInfo& b) {
  return a.path == b.path && a.manufacturer == b.manufacturer &&
         a.serialNumber == b.serialNumber && a.pnpId == b.pnpId &&
         a.locationId == b.locationId && a.friendlyName == b.friendlyName &&
         a.vendorId == b.vendorId && a.productId == b.productId;
}

std::ostream& operator<<(std::ostream& out, const SerialPortInfo& p) {
  return out << "{path=" << p.path << " manufacturer=" << p.manufacturer
             << " serialNumber=" << p.serialNumber << " pnpId=" << p.pnpId
             << " locationId=" << p.locationId << " friendlyName=" << p.friendlyName
             << " vendorId=" << p.vendorId << " productId=" << p.productId << "}";
}

namespace {

namespace fs = std::filesystem;

// A sys and a dev tree in a fresh temporary folder, removed at the end.
// Paths given to its methods are relative to sys/ (devices/..., bus/...) or
// to dev/ for the node and udev links.
class Fixture {
 public:
  Fixture() {
    std::string templ = (fs::temp_directory_path() / "sysfs-scan-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    fs::create_directories(sys() + "/class/tty");
    fs::create_directories(dev());
  }
  ~Fixture() { fs::remove_all(root_); }

  std::string sys() const { return (root_ / "sys").string(); }
  std::string dev() const { return (root_ / "dev").string(); }

  void File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(sys() + "/" + path).parent_path());
    std::ofstream(sys() + "/" + path) << text;
  }

  // A device folder on a bus, with its "subsystem" link.
  void Device(const std::string& device, const std::string& bus) {
    fs::create_directories(sys() + "/" + device);
    fs::create_directories(sys() + "/bus/" + bus);
    fs::create_directory_symlink(sys() + "/bus/" + bus,
                                 sys() + "/" + device + "/subsystem");
  }

  // A USB device with its string attributes; an absent key leaves the
  // attribute out.
  void UsbDevice(const std::string& device,
                 const std::map<std::string, std::string>& attrs) {
    Device(device, "usb");
    for (const auto& [name, text] : attrs) File(device + "/" + name, text + "\n");
  }

  // A tty of `device` as the kernel registers it: its folder under the
  // device's tty/, the class link, the device link, its uevent, and its node.
  void Tty(const std::string& name, const std::string& device,
           const std::string& type = "", const std::string& devName = "") {
    std::string folder = device + "/tty/" + name;
    File(folder + "/uevent",
         "MAJOR=188\nMINOR=0\nDEVNAME=" + (devName.empty() ? name : devName) + "\n");
    if (!type.empty()) File(folder + "/type", type + "\n");
    fs::create_directory_symlink(sys() + "/" + device, sys() + "/" + folder + "/device");
    fs::create_directory_symlink(sys() + "/" + folder, sys() + "/class/tty/" + name);
    Node(devName.empty() ? name : devName);
  }

  void Node(const std::string& name) {
    fs::create_directories(fs::path(dev() + "/" + name).parent_path());
    std::ofstream(dev() + "/" + name).put('\0');
  }

  // A udev link such as serial/by-id/NAME to a node, relative as udev makes it.
  void UdevLink(const std::string& folder, const std::string& name,
                const std::string& node) {
    fs::create_directories(dev() + "/" + folder);
    fs::create_symlink("../../" + node, dev() + "/" + folder + "/" + name);
  }

  std::vector<SerialPortInfo> Scan() const { return ScanSerialPorts(sys(), dev()); }

 private:
  fs::path root_;
};

const std::string kHub = "devices/pci0000:00/0000:00:14.0/usb1/1-1";

// An FTDI-like adapter: ttyUSB0 is a usb-serial device under interface
// 1-1.2:1.0 of the USB device 1-1.2.
void AddFtdi(Fixture& f) {
  std::string device = kHub + "/1-1.2";
  f.UsbDevice(device, {{"idVendor", "0403"},
                       {"idProduct", "6001"},
                       {"serial", "A700E1X5"},
                       {"manufacturer", "FTDI"},
                       {"product", "FT232R USB UART"}});
  f.Device(device + "/1-1.2:1.0", "usb");
  f.File(device + "/1-1.2:1.0/bInterfaceNumber", "00\n");
  f.Device(device + "/1-1.2:1.0/ttyUSB0", "usb-serial");
  f.Tty("ttyUSB0", device + "/1-1.2:1.0/ttyUSB0");
}

TEST(ScanSerialPorts, UsbAdapterTakesItsAttributesFromTheUsbDeviceAndItsUdevNames) {
  Fixture f;
  AddFtdi(f);
  f.UdevLink("serial/by-id", "usb-FTDI_FT232R_USB_UART_A700E1X5-if00-port0", "ttyUSB0");
  // Newer udev makes a second by-path name; the classic one sorts first.
  f.UdevLink("serial/by-path", "pci-0000:00:14.0-usbv2-0:1.2:1.0-port0", "ttyUSB0");
  f.UdevLink("serial/by-path", "pci-0000:00:14.0-usb-0:1.2:1.0-port0", "ttyUSB0");
  std::vector<SerialPortInfo> expected = {{f.dev() + "/ttyUSB0", "FTDI", "A700E1X5",
                                           "usb-FTDI_FT232R_USB_UART_A700E1X5-if00-port0",
                                           "pci-0000:00:14.0-usb-0:1.2:1.0-port0",
                                           "FT232R USB UART", "0403", "6001"}};
  EXPECT_EQ(f.Scan(), expected);
}

TEST(ScanSerialPorts, CdcAcmWithoutUdevNamesIsLocatedByItsUsbInterface) {
  Fixture f;
  std::string device = kHub + "/1-3";
  // Lower-case IDs as sysfs writes them, a padded manufacturer, no serial.
  f.UsbDevice(device, {{"idVendor", "2e8a"},
                       {"idProduct", "000a"},
                       {"manufacturer", "  Raspberry Pi "},
                       {"product", "Pico"}});
  f.Device(device + "/1-3:1.0", "usb");
  f.Tty("ttyACM0", device + "/1-3:1.0");
  std::vector<SerialPortInfo> expected = {
      {f.dev() + "/ttyACM0", "Raspberry Pi", "", "", "1-3:1.0", "Pico", "2E8A", "000A"}};
  EXPECT_EQ(f.Scan(), expected);
}

TEST(ScanSerialPorts, KeepsSerialCorePortsWithAUartAndLeavesOutThoseWithout) {
  Fixture f;
  // Older kernels: the tty's device is the platform device itself.
  f.Device("devices/platform/serial8250", "platform");
  f.Tty("ttyS1", "devices/platform/serial8250", "4");
  f.Tty("ttyS3", "devices/platform/serial8250", "0");
  // Newer kernels put the serial core's controller and port devices between.
  f.Device("devices/pnp0/00:00", "pnp");
  f.Device("devices/pnp0/00:00/00:00:0", "serial-base");
  f.Device("devices/pnp0/00:00/00:00:0/00:00:0.0", "serial-base");
  f.Tty("ttyS0", "devices/pnp0/00:00/00:00:0/00:00:0.0", "4");
  f.Device("devices/platform/serial8250/serial8250:0", "serial-base");
  f.Device("devices/platform/serial8250/serial8250:0/serial8250:0.2", "serial-base");
  f.Tty("ttyS2", "devices/platform/serial8250/serial8250:0/serial8250:0.2", "0");
  // A PCI card, with the by-path name udev gives it; a PL011 on amba.
  std::string pci = "devices/pci0000:00/0000:00:16.3";
  f.Device(pci, "pci");
  f.Device(pci + "/0000:00:16.3:0", "serial-base");
  f.Device(pci + "/0000:00:16.3:0/0000:00:16.3:0.0", "serial-base");
  f.Tty("ttyS4", pci + "/0000:00:16.3:0/0000:00:16.3:0.0", "4");
  f.UdevLink("serial/by-path", "pci-0000:00:16.3", "ttyS4");
  f.Device("devices/platform/fe201000.serial", "amba");
  f.Tty("ttyAMA0", "devices/platform/fe201000.serial", "32");

  std::vector<SerialPortInfo> expected = {
      {f.dev() + "/ttyAMA0", "", "", "", "platform/fe201000.serial", "", "", ""},
      {f.dev() + "/ttyS0", "", "", "", "pnp0/00:00", "", "", ""},
      {f.dev() + "/ttyS1", "", "", "", "platform/serial8250", "", "", ""},
      {f.dev() + "/ttyS4", "", "", "", "pci-0000:00:16.3", "", "", ""},
  };
  EXPECT_EQ(f.Scan(), expected);
}

TEST(ScanSerialPorts, PassesOverTtysWithNoDeviceNoNodeOrLinksThatGoNowhere) {
  Fixture f;
  AddFtdi(f);
  // A virtual console and the pty master have no device link.
  f.File("devices/virtual/tty/tty0/uevent", "DEVNAME=tty0\n");
  fs::create_directory_symlink(f.sys() + "/devices/virtual/tty/tty0",
                               f.sys() + "/class/tty/tty0");
  f.Node("tty0");
  // A port whose node this /dev lacks, as in a container.
  f.Device("devices/platform/serial8250", "platform");
  f.Tty("ttyS5", "devices/platform/serial8250", "4");
  fs::remove(f.dev() + "/ttyS5");
  // A device link that loops, a class entry that loops, one that dangles.
  f.File("devices/virtual/tty/ttyX/uevent", "DEVNAME=ttyX\n");
  fs::create_directory_symlink(f.sys() + "/devices/virtual/tty/ttyX/device",
                               f.sys() + "/devices/virtual/tty/ttyX/device");
  fs::create_directory_symlink(f.sys() + "/devices/virtual/tty/ttyX",
                               f.sys() + "/class/tty/ttyX");
  f.Node("ttyX");
  fs::create_directory_symlink(f.sys() + "/class/tty/ttyY", f.sys() + "/class/tty/ttyY");
  fs::create_directory_symlink(f.sys() + "/nowhere", f.sys() + "/class/tty/ttyZ");
  // A udev link that loops points at no node and names nothing.
  fs::create_directories(f.dev() + "/serial/by-id");
  fs::create_symlink("loop", f.dev() + "/serial/by-id/loop");

  std::vector<SerialPortInfo> ports = f.Scan();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].path, f.dev() + "/ttyUSB0");
  EXPECT_EQ(ports[0].pnpId, "");
}

TEST(ScanSerialPorts, AttributesThatAreMissingOddOrNoFilesAreEmpty) {
  Fixture f;
  std::string device = kHub + "/1-4";
  f.UsbDevice(device, {{"idVendor", "04O3"}, {"idProduct", "60011"}});
  f.Device(device + "/1-4:1.0", "usb");
  // Where an attribute should be: a FIFO no one writes to (a blocking read
  // would hang the scan), a folder, and an empty file.
  ASSERT_EQ(::mkfifo((f.sys() + "/" + device + "/manufacturer").c_str(), 0600), 0);
  fs::create_directory(f.sys() + "/" + device + "/product");
  f.File(device + "/serial", "");
  f.Tty("ttyACM1", device + "/1-4:1.0");
  std::vector<SerialPortInfo> expected = {
      {f.dev() + "/ttyACM1", "", "", "", "1-4:1.0", "", "", ""}};
  EXPECT_EQ(f.Scan(), expected);
}

TEST(ScanSerialPorts, NodeNamesComeFromTheUeventWhereTheyStayInsideDev) {
  Fixture f;
  f.Device("devices/platform/uart", "platform");
  const struct {
    const char* tty;
    const char* devName;  // DEVNAME in the uevent
    const char* node;     // the node made, and the path expected
  } cases[] = {
      {"ttyX0", "serial/x0", "serial/x0"},
      // The kernel writes "/" in a sysfs name as "!".
      {"tts!1", "", "tts/1"},
      // A DEVNAME that would leave the folder falls back to the sysfs name.
      {"ttyX2", "../ttyX2", "ttyX2"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::string folder = std::string("devices/platform/uart/tty/") + c.tty;
    f.File(folder + "/uevent",
           std::string(c.devName[0] ? "DEVNAME=" : "") + c.devName + "\n");
    fs::create_directory_symlink(f.sys() + "/devices/platform/uart",
                                 f.sys() + "/" + folder + "/device");
    fs::create_directory_symlink(f.sys() + "/" + folder, f.sys() + "/class/tty/" + c.tty);
    f.Node(c.node);
    expected.push_back(f.dev() + "/" + c.node);
  }
  std::vector<std::string> paths;
  for (const SerialPortInfo& port : f.Scan()) paths.push_back(port.path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
}

TEST(ScanSerialPorts, ListsInTheNaturalOrderOfPathsWhateverTheFolderOrder) {
  Fixture f;
  f.Device("devices/platform/uart", "platform");
  for (const char* name :
       {"ttyS10", "ttyUSB2", "ttyS2", "ttyACM0", "ttyS02", "ttyUSB10", "ttyS1"})
    f.Tty(name, "devices/platform/uart", "4");
  std::vector<std::string> paths;
  for (const SerialPortInfo& port : f.Scan())
    paths.push_back(port.path.substr(f.dev().size()));
  EXPECT_EQ(paths, (std::vector<std::string>{"/ttyACM0", "/ttyS1", "/ttyS02", "/ttyS2",
                                             "/ttyS10", "/ttyUSB2", "/ttyUSB10"}));
}

TEST(ScanSerialPorts, FindsNothingUnderRootsThatDoNotExist) {
  EXPECT_TRUE(ScanSerialPorts("/nonexistent/sys", "/nonexistent/dev").empty());
  // A trailing slash on the device folder does not double in the paths.
  Fixture f;
  AddFtdi(f);
  std::vector<SerialPortInfo> ports = ScanSerialPorts(f.sys(), f.dev() + "/");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].path, f.dev() + "/ttyUSB0");
}

TEST(ScanSerialPorts, ThisMachinesPortsAreWellFormed) {
  for (const SerialPortInfo& port : ScanSerialPorts("/sys", "/dev")) {
    SCOPED_TRACE(port.path);
    struct stat info;
    ASSERT_EQ(port.path.rfind("/dev/", 0), 0u);
    ASSERT_EQ(::stat(port.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    for (const std::string& id : {port.vendorId, port.productId}) {
      EXPECT_TRUE(id.empty() ||
                  (id.size() == 4 &&
                   id.find_first_not_of("0123456789ABCDEF") == std::string::npos))
          << id;
    }
    EXPECT_EQ(port.vendorId.empty(), port.productId.empty());
  }
}

}  // namespace
}  // namespace tarnwick
