// The device database and the control side's way to fill it.
#include "port_class.h"

#include <algorithm>

namespace winsim {
namespace {

// Holds the ports-class devices in one list that the control functions change under Lock().
// Readers get a const reference to that same list, so they must keep the lock while they use it.
// Removing a device drops the list's reference alone; whoever else shares the pointer keeps the
// device.
std::vector<std::shared_ptr<PortClassDevice>>& Devices() {
  static std::vector<std::shared_ptr<PortClassDevice>> devices;
  return devices;
}

}  // namespace

const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

const std::vector<std::shared_ptr<PortClassDevice>>& PortClassDevices() {
  return Devices();
}

namespace control {

void AddPortClassDevice(const FixtureDevice& fixture) {
  Guard guard(Lock());
  auto device = std::make_shared<PortClassDevice>();
  device->fixture = fixture;
  // Without a hardware key the pointer stays null and a given portName is not stored in any key.
  if (fixture.hardwareKey) {
    device->hardwareKey = std::make_shared<KeyNode>();
    device->hardwareKey->name = u"Device Parameters";
    if (fixture.portName) device->hardwareKey->SetValue(u"PortName", *fixture.portName);
  }
  Devices().push_back(device);
}

bool RemovePortClassDevice(const std::u16string& instanceId) {
  Guard guard(Lock());
  auto& devices = Devices();
  auto gone = std::remove_if(devices.begin(), devices.end(), [&](const auto& device) {
    return SameName(device->fixture.instanceId, instanceId);
  });
  // Compared before the erase, which invalidates gone.
  bool removed = gone != devices.end();
  devices.erase(gone, devices.end());
  return removed;
}

void ClearListing() {
  Guard guard(Lock());
  Devices().clear();
  ClearRegistry();
}

}  // namespace control
}  // namespace winsim
