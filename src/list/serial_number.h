// The serial number of a USB serial port. It is not a property of the port's
// own device: USB keeps one instance key per serial number under the key of
// its vendor and product IDs, and the one whose "ContainerID" names the
// port's container is the port's.
#ifndef TARNWICK_LIST_SERIAL_NUMBER_H_
#define TARNWICK_LIST_SERIAL_NUMBER_H_

#include <optional>

#include "list/wide_text.h"
#include "win/win.h"

namespace tarnwick {

// The name of the first instance key under
// HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_<vendorId>&PID_<productId>, in
// enumeration order, whose "ContainerID" equals the device's container ID as
// text, letter case included; empty when either ID is absent or nothing
// matches. An empty ID counts as present.
WideText FindSerialByContainer(const std::optional<WideText>& vendorId,
                               const std::optional<WideText>& productId, HDEVINFO set,
                               SP_DEVINFO_DATA device);

}  // namespace tarnwick

#endif  // TARNWICK_LIST_SERIAL_NUMBER_H_
