// The control side of devices that go away while they are open, as a USB
// serial adapter does when it is pulled out.
#ifndef WINSIM_CONTROL_HOTPLUG_H_
#define WINSIM_CONTROL_HOTPLUG_H_

#include <string>

#include "winsim/types.h"

namespace winsim {
namespace control {

// Pulls the device out: every request pending on it ends with `code`, every
// later read or write on a handle still open on it fails with `code`, and
// opening it fails as for a port that does not exist. Closing those handles
// still succeeds.
bool Unplug(const std::string& name, DWORD code);

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_HOTPLUG_H_
