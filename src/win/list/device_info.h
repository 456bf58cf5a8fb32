// What list reads of one member of a device-information set. A read that
// fails gives empty text: no attribute of one device fails the listing.
#ifndef TARNWICK_LIST_DEVICE_INFO_H_
#define TARNWICK_LIST_DEVICE_INFO_H_

#include "win/list/registry_key.h"
#include "win/list/wide_text.h"
#include "win/win.h"

namespace tarnwick {

// The device instance ID, such as USB\VID_1A2B&PID_00C4\5&2F3A&0&2.
WideText ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device);
// A SPDRP_ property as text, whatever its registry type.
WideText ReadRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property);
// The hardware key, which holds "PortName"; an empty key when it cannot be opened.
RegistryKey OpenHardwareKey(HDEVINFO set, SP_DEVINFO_DATA* device);

}  // namespace tarnwick

#endif  // TARNWICK_LIST_DEVICE_INFO_H_
