#include "win/list/device_info.h"

namespace tarnwick {
namespace {

// Instance IDs are at most 200 characters; anything that does not fit here
// is treated as missing.
constexpr DWORD kInstanceIdChars = 1000;

}  // namespace

WideText ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
  WCHAR id[kInstanceIdChars] = {};
  DWORD required = 0;
  if (!SetupDiGetDeviceInstanceIdW(set, device, id, kInstanceIdChars, &required)) {
    return WideText();
  }
  return TextFromChars(id, kInstanceIdChars);
}

WideText ReadRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  alignas(WCHAR) BYTE data[kDataBufferSize];
  DWORD type = 0;
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, data, sizeof(data),
                                         &size)) {
    return WideText();
  }
  return TextFromData(data, size, sizeof(data));
}

RegistryKey OpenHardwareKey(HDEVINFO set, SP_DEVINFO_DATA* device) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // Failure is INVALID_HANDLE_VALUE here, not NULL as for the registry's own opens.
  if (key == INVALID_HANDLE_VALUE) return RegistryKey();
  return RegistryKey(key);
}

}  // namespace tarnwick
