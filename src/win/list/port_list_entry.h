// One serial port that list found, its eight attributes as wide text; an
// attribute that is not available is empty.
#ifndef TARNWICK_LIST_PORT_LIST_ENTRY_H_
#define TARNWICK_LIST_PORT_LIST_ENTRY_H_

#include "win/list/wide_text.h"

namespace tarnwick {

struct PortListEntry {
  WideText path;          // the hardware key's "PortName", such as COM3
  WideText manufacturer;  // SPDRP_MFG
  WideText serialNumber;  // the USB instance key that shares the container
  WideText pnpId;         // the device instance ID
  WideText locationId;    // SPDRP_LOCATION_INFORMATION
  WideText friendlyName;  // SPDRP_FRIENDLYNAME
  WideText vendorId;      // four characters after "VID_" in pnpId
  WideText productId;     // four characters after "PID_" in pnpId
};

}  // namespace tarnwick

#endif  // TARNWICK_LIST_PORT_LIST_ENTRY_H_
