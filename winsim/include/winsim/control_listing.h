// The control side of the stand-in's device database and registry: fixture
// devices of the ports class, keys and values under HKEY_LOCAL_MACHINE, the
// order in which sub-keys enumerate, and how often each key was read.
#ifndef WINSIM_CONTROL_LISTING_H_
#define WINSIM_CONTROL_LISTING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {
namespace control {

// Registry or property data exactly as stored: a type and raw bytes, which
// need not be terminated, well formed, or of the type's size.
struct Data {
  DWORD type = 0;
  std::vector<uint8_t> bytes;
};
// A REG_SZ value as Windows stores one: UTF-16 with its terminator.
Data TextData(const std::u16string& text);

struct FixtureDevice {
  std::u16string instanceId;
  bool present = true;
  std::optional<Data> location;      // SPDRP_LOCATION_INFORMATION
  std::optional<Data> friendlyName;  // SPDRP_FRIENDLYNAME
  std::optional<Data> manufacturer;  // SPDRP_MFG
  bool hardwareKey = true;           // whether SetupDiOpenDevRegKey finds one
  std::optional<Data> portName;      // the hardware key's "PortName"
  std::optional<Data> containerId;   // DEVPKEY_Device_ContainerId
};
// Devices enumerate in the order they were added.
void AddPortClassDevice(const FixtureDevice& device);
// Removes the devices with this instance ID; false when there is none.
bool RemovePortClassDevice(const std::u16string& instanceId);

// Forgets every device and every registry key.
void ClearListing();

// Paths are below HKEY_LOCAL_MACHINE, parts joined by backslashes; missing
// keys on the way are made.
void AddRegistryKey(const std::u16string& path);
void SetRegistryValue(const std::u16string& path, const std::u16string& name,
                      const Data& data);
// Sub-keys enumerate in case-insensitive name order, as in Windows, until a
// test sets an order: the named sub-keys first, in the order given, then the
// rest. False when the key does not exist.
bool SetSubKeyOrder(const std::u16string& path, const std::vector<std::u16string>& names);

struct KeyReads {
  int opens = 0;       // successful RegOpenKeyExW of the key
  int valueReads = 0;  // RegQueryValueExW on a handle of the key
};
bool GetKeyReads(const std::u16string& path, KeyReads* reads);

// Whether GUID text in braces parses, into 16 bytes as Windows lays them out.
bool ParseGuidText(const std::u16string& text, std::vector<uint8_t>* bytes);

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_LISTING_H_
