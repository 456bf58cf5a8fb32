// The serial ports of a Linux system, found in sysfs: every tty with a device
// behind it, with its USB attributes where it sits on USB.
#ifndef TARNWICK_UNIX_SYSFS_SCAN_LINUX_H_
#define TARNWICK_UNIX_SYSFS_SCAN_LINUX_H_

#include <string>
#include <vector>

namespace tarnwick {

// One port found; an attribute that is not available is empty.
struct SerialPortInfo {
  std::string path;          // the device node, such as /dev/ttyUSB0
  std::string manufacturer;  // the USB device's manufacturer string
  std::string serialNumber;  // the USB device's serial string
  std::string pnpId;         // the port's name in <dev>/serial/by-id
  std::string locationId;    // its name in <dev>/serial/by-path, else where it sits
  std::string friendlyName;  // the USB device's product string
  std::string vendorId;      // idVendor in upper case, as Windows gives it: 0403, 10C4
  std::string productId;     // idProduct, the same way
};

// The ports under `sysRoot`/class/tty whose device node exists under
// `devRoot`, in the natural order of their paths (ttyS2 before ttyS10).
// Left out: ttys with no device (consoles, ptys) and serial-core ports whose
// UART type is unknown (the 8250 driver's placeholders). Throws nothing for
// what it finds on the disk: an unreadable attribute is empty, a tty whose
// links cannot be resolved is passed over.
std::vector<SerialPortInfo> ScanSerialPorts(const std::string& sysRoot,
                                            const std::string& devRoot);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_SYSFS_SCAN_LINUX_H_
