#include "list/serial_number.h"

#include <algorithm>
#include <cstring>

#include "list/registry_key.h"
#include "win/find_proc.h"

namespace tarnwick {
namespace {

// DEVPKEY_Device_ContainerId, spelt out so that no GUID library is needed.
const DEVPROPKEY kContainerIdKey = {
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};

// Registry key names are at most 255 characters; 254 and the terminator fit.
constexpr DWORD kKeyNameChars = 255;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
constexpr int kGuidTextChars = 39;

// The device's container ID in its registry text form, upper-case hex in
// braces. Windows before Vista lacks the property function, hence the lookup.
bool ReadContainerText(HDEVINFO set, SP_DEVINFO_DATA* device, WideText* text) {
  auto* getProperty = FindProc<decltype(SetupDiGetDevicePropertyW)>(
      GetModuleHandleA("Setupapi.dll"), "SetupDiGetDevicePropertyW");
  if (getProperty == nullptr) return false;
  alignas(GUID) BYTE data[kDataBufferSize];
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (!getProperty(set, device, &kContainerIdKey, &type, data, sizeof(data), &size, 0)) {
    return false;
  }
  // Shorter data is no GUID, and the rest of it would be whatever the buffer held.
  if (size < sizeof(GUID)) return false;
  GUID container;
  memcpy(&container, data, sizeof(container));
  WCHAR chars[kGuidTextChars];
  if (StringFromGUID2(container, chars, kGuidTextChars) == 0) return false;
  *text = TextFromChars(chars, kGuidTextChars);
  return true;
}

}  // namespace

WideText FindSerialByContainer(const std::optional<WideText>& vendorId,
                               const std::optional<WideText>& productId, HDEVINFO set,
                               SP_DEVINFO_DATA device) {
  if (!vendorId || !productId) return WideText();
  WideText container;
  if (!ReadContainerText(set, &device, &container)) return WideText();

  WideText usbPath = WideText(WTEXT("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_")) +
                     *vendorId + WTEXT("&PID_") + *productId;
  RegistryKey usb = RegistryKey::Open(HKEY_LOCAL_MACHINE, usbPath);
  if (!usb) return WideText();
  DWORD subKeys = 0;
  if (RegQueryInfoKeyA(usb.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return WideText();
  }
  for (DWORD i = 0; i < subKeys; ++i) {
    WCHAR name[kKeyNameChars];
    DWORD length = kKeyNameChars;
    // A name that does not fit, or a sub-key gone since the count, is passed over.
    if (RegEnumKeyExW(usb.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      continue;
    }
    WideText serial = TextFromChars(name, std::min(length, kKeyNameChars));
    RegistryKey instance = RegistryKey::Open(usb.get(), serial);
    WideText instanceContainer;
    if (instance && instance.ReadText(WTEXT("ContainerID"), &instanceContainer) &&
        instanceContainer == container) {
      return serial;
    }
  }
  return WideText();
}

}  // namespace tarnwick
