// The stand-in's device database: the devices of the ports setup class, each
// with its instance ID, registry properties, hardware key and container ID,
// and the device-information sets that SetupDiGetClassDevsA hands out.
#ifndef WINSIM_SRC_PORT_CLASS_H_
#define WINSIM_SRC_PORT_CLASS_H_

#include <memory>
#include <vector>

#include "registry_tree.h"
#include "state.h"
#include "winsim/control.h"
#include "winsim/setupapi.h"

namespace winsim {

struct PortClassDevice {
  control::FixtureDevice fixture;
  std::shared_ptr<KeyNode> hardwareKey;  // null when the device has none
};

// A snapshot of the class taken when the set was made, as in Windows.
struct DeviceSet : Object {
  DeviceSet() : Object(Kind::kDeviceSet) {}
  std::vector<std::shared_ptr<PortClassDevice>> devices;
};

// {4D36E978-E325-11CE-BFC1-08002BE10318}
extern const GUID kPortsClass;

// Callers hold Lock().
const std::vector<std::shared_ptr<PortClassDevice>>& PortClassDevices();

}  // namespace winsim

#endif  // WINSIM_SRC_PORT_CLASS_H_
