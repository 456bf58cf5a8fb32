// Devices pulled out while open.
#include "devices.h"
#include "io_state.h"
#include "winsim/control_hotplug.h"

namespace winsim {
namespace control {

bool Unplug(const std::string& name, DWORD code) {
  if (code == 0) return false;
  {
    Guard guard(Lock());
    std::shared_ptr<Device> device = FindDevice(name);
    if (!device) return false;
    device->unplugged = code;
    EndRequests(*device, code);
  }
  // Handles still open keep the device alive; the name is free from now on.
  return RemovePort(name);
}

}  // namespace control
}  // namespace winsim
