// SetupAPI's device-information functions over the device database.
#include <algorithm>
#include <cstring>

#include "port_class.h"
#include "scribble.h"
#include "winsim/winsim.h"

namespace winsim {
namespace {

// {8C7ED206-3F8A-4827-B3AB-AE9E1FAEFC6C}, property 2.
const DEVPROPKEY kContainerIdKey = {
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};

// Comparing raw bytes is enough because a GUID has no padding: 4 + 2 + 2 + 8 bytes fill its 16.
bool SameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// Callers hold Lock(), as the handle table requires. An open handle of another kind, such as an
// event, gives null just as an unknown one does.
std::shared_ptr<DeviceSet> FindSet(HDEVINFO set) {
  return Find<DeviceSet>(set, Kind::kDeviceSet);
}

// The device that SetupDiEnumDeviceInfo described in `data`; sets the last
// error and gives null when the set or the data is not one it handed out.
std::shared_ptr<PortClassDevice> FindMember(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  // The set is checked before the data, so a bad handle gives ERROR_INVALID_HANDLE even when the
  // data is bad too. Callers hold Lock() and just return their failure value on null, since the
  // last error is already set.
  std::shared_ptr<DeviceSet> members = FindSet(set);
  if (!members) return FailWith(ERROR_INVALID_HANDLE, nullptr);
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return FailWith(ERROR_INVALID_USER_BUFFER, nullptr);
  }
  // Reserved is the device's position in the set plus one. In a set of three devices 1 to 3 pass
  // and 4 fails; 0, as in a struct that was zeroed but never enumerated into, fails too.
  if (data->Reserved == 0 || data->Reserved > members->devices.size()) {
    return FailWith(ERROR_INVALID_PARAMETER, nullptr);
  }
  return members->devices[data->Reserved - 1];
}

// Copies property data the way SetupAPI does: all of it or, when it does not
// fit, nothing but the size it needs.
BOOL GiveData(const control::Data& data, PDWORD type, PBYTE buffer, DWORD size,
              PDWORD required) {
  // Size and type go out before the fit is checked, so a caller can ask with no buffer, allocate,
  // and call again. For 10 bytes of data and a size of 4, *required becomes 10 and the buffer
  // stays untouched.
  auto needed = static_cast<DWORD>(data.bytes.size());
  if (required != nullptr) *required = needed;
  if (type != nullptr) *type = data.type;
  // An exact fit passes. A null buffer fails even for empty data, where needed is 0.
  if (buffer == nullptr || needed > size)
    return FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::copy(data.bytes.begin(), data.bytes.end(), buffer);
  // With 6 bytes of data in a buffer of 10, bytes 6 to 9 are overwritten. A string stored without
  // its terminator therefore reaches the caller without one.
  ScribbleTail(buffer, needed, size);
  return TRUE;
}

}  // namespace
}  // namespace winsim

using winsim::Guard;

// Collects the matching devices into a new set that shares them with the device database. The
// other functions address a device by its position in this list, so its order must not change
// while the handle is open.
extern "C" HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR, HWND,
                                         DWORD Flags) {
  // An armed fault comes before the argument checks and before Lock() is taken, here and in the
  // functions below.
  if (winsim::Faulted("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
  if (ClassGuid == nullptr && !(Flags & DIGCF_ALLCLASSES)) {
    return winsim::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  Guard guard(winsim::Lock());
  auto set = std::make_shared<winsim::DeviceSet>();
  // Another class is no error: it yields a valid handle on an empty set, and the first
  // SetupDiEnumDeviceInfo then reports ERROR_NO_MORE_ITEMS. The null test must come first, as the
  // comparison dereferences ClassGuid.
  bool ports = ClassGuid == nullptr || winsim::SameGuid(*ClassGuid, winsim::kPortsClass);
  for (const auto& device : winsim::PortClassDevices()) {
    if (!ports || ((Flags & DIGCF_PRESENT) && !device->fixture.present)) continue;
    set->devices.push_back(device);
  }
  return winsim::AddHandle(set);
}

extern "C" BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  if (winsim::Faulted("SetupDiEnumDeviceInfo")) return FALSE;
  Guard guard(winsim::Lock());
  std::shared_ptr<winsim::DeviceSet> set = winsim::FindSet(DeviceInfoSet);
  if (!set) return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (DeviceInfoData == nullptr || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    return winsim::FailWith(ERROR_INVALID_USER_BUFFER, FALSE);
  }
  // This is how a caller's loop ends: with two devices, indexes 0 and 1 succeed and 2 stops it.
  if (MemberIndex >= set->devices.size())
    return winsim::FailWith(ERROR_NO_MORE_ITEMS, FALSE);
  DeviceInfoData->ClassGuid = winsim::kPortsClass;
  DeviceInfoData->DevInst = MemberIndex + 1;
  // FindMember finds the device again through this field and subtracts the one. The offset keeps 0
  // free to mean a struct that was never filled in.
  DeviceInfoData->Reserved = MemberIndex + 1;
  return TRUE;
}

extern "C" BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet,
                                            PSP_DEVINFO_DATA DeviceInfoData,
                                            PWSTR DeviceInstanceId,
                                            DWORD DeviceInstanceIdSize,
                                            PDWORD RequiredSize) {
  if (winsim::Faulted("SetupDiGetDeviceInstanceIdW")) return FALSE;
  Guard guard(winsim::Lock());
  auto device = winsim::FindMember(DeviceInfoSet, DeviceInfoData);
  if (!device) return FALSE;
  const std::u16string& id = device->fixture.instanceId;
  // Sizes count characters, the terminator included.
  auto needed = static_cast<DWORD>(id.size() + 1);
  // Set before the size check, so a failed call still tells the size: an id of 3 characters needs
  // 4, and a buffer of 3 fails.
  if (RequiredSize != nullptr) *RequiredSize = needed;
  if (DeviceInstanceId == nullptr || needed > DeviceInstanceIdSize) {
    return winsim::FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::copy(id.begin(), id.end(), DeviceInstanceId);
  DeviceInstanceId[id.size()] = u'\0';
  return TRUE;
}

extern "C" BOOL SetupDiGetDeviceRegistryPropertyW(
    HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
    PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
    PDWORD RequiredSize) {
  if (winsim::Faulted("SetupDiGetDeviceRegistryPropertyW")) return FALSE;
  Guard guard(winsim::Lock());
  auto device = winsim::FindMember(DeviceInfoSet, DeviceInfoData);
  if (!device) return FALSE;
  const winsim::control::FixtureDevice& fixture = device->fixture;
  // Points into the fixture, which `device` keeps alive until the return. One dereference gives
  // the optional, two give its data.
  const std::optional<winsim::control::Data>* property = nullptr;
  switch (Property) {
    case SPDRP_LOCATION_INFORMATION:
      property = &fixture.location;
      break;
    case SPDRP_FRIENDLYNAME:
      property = &fixture.friendlyName;
      break;
    case SPDRP_MFG:
      property = &fixture.manufacturer;
      break;
    default:
      return winsim::FailWith(ERROR_INVALID_REG_PROPERTY, FALSE);
  }
  // The property is known but this device has no value for it, which callers can tell from the
  // unsupported code's ERROR_INVALID_REG_PROPERTY.
  if (!*property) return winsim::FailWith(ERROR_INVALID_DATA, FALSE);
  return winsim::GiveData(**property, PropertyRegDataType, PropertyBuffer,
                          PropertyBufferSize, RequiredSize);
}

extern "C" HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet,
                                     PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope, DWORD,
                                     DWORD KeyType, REGSAM samDesired) {
  // Failure is INVALID_HANDLE_VALUE here, not null, so callers must compare with that.
  HKEY failed = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  if (winsim::Faulted("SetupDiOpenDevRegKey")) return failed;
  Guard guard(winsim::Lock());
  auto device = winsim::FindMember(DeviceInfoSet, DeviceInfoData);
  if (!device) return failed;
  // Scope is only validated; both accepted values lead to the same key.
  if (Scope != DICS_FLAG_GLOBAL && Scope != DICS_FLAG_CONFIGSPECIFIC) {
    return winsim::FailWith(ERROR_INVALID_FLAGS, failed);
  }
  // A user who is not an administrator may only read a device's keys.
  if ((samDesired & ~KEY_READ) != 0) return winsim::FailWith(ERROR_ACCESS_DENIED, failed);
  // The fixtures have hardware keys only; no driver (software) key.
  if (KeyType != DIREG_DEV || !device->hardwareKey) {
    return winsim::FailWith(ERROR_KEY_DOES_NOT_EXIST, failed);
  }
  // Only successful opens count, as every check has passed by now. The handle then refers to the
  // device's own key node, not to a copy of it.
  ++device->hardwareKey->opens;
  return winsim::AddKeyHandle(device->hardwareKey);
}

extern "C" BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (winsim::Faulted("SetupDiDestroyDeviceInfoList")) return FALSE;
  // Declared outside the locked block so that the reference taken from the table is dropped after
  // Lock() is released.
  std::shared_ptr<winsim::Object> set;
  {
    Guard guard(winsim::Lock());
    // TakeHandle removes an object of whatever kind, so the kind is checked first; a port or event
    // handle passed here stays open.
    if (!winsim::FindSet(DeviceInfoSet))
      return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
    set = winsim::TakeHandle(DeviceInfoSet);
  }
  return TRUE;
}

extern "C" BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet,
                                          PSP_DEVINFO_DATA DeviceInfoData,
                                          const DEVPROPKEY* PropertyKey,
                                          DEVPROPTYPE* PropertyType, PBYTE PropertyBuffer,
                                          DWORD PropertyBufferSize, PDWORD RequiredSize,
                                          DWORD Flags) {
  if (winsim::Faulted("SetupDiGetDevicePropertyW")) return FALSE;
  // The type pointer is mandatory here, while SetupDiGetDeviceRegistryPropertyW accepts null for
  // it.
  if (PropertyKey == nullptr || PropertyType == nullptr) {
    return winsim::FailWith(ERROR_INVALID_USER_BUFFER, FALSE);
  }
  if (Flags != 0) return winsim::FailWith(ERROR_INVALID_FLAGS, FALSE);
  Guard guard(winsim::Lock());
  auto device = winsim::FindMember(DeviceInfoSet, DeviceInfoData);
  if (!device) return FALSE;
  bool container = winsim::SameGuid(PropertyKey->fmtid, winsim::kContainerIdKey.fmtid) &&
                   PropertyKey->pid == winsim::kContainerIdKey.pid;
  // An unknown key and a device without a container ID give the same error.
  if (!container || !device->fixture.containerId) {
    return winsim::FailWith(ERROR_NOT_FOUND, FALSE);
  }
  // GiveData fills the type even when the buffer is too small, so *PropertyType is also set on a
  // call that only asks for the size.
  DWORD type = 0;
  BOOL given = winsim::GiveData(*device->fixture.containerId, &type, PropertyBuffer,
                                PropertyBufferSize, RequiredSize);
  *PropertyType = type;
  return given;
}
