// list(callback): the serial ports of this machine, from sysfs.
#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"

namespace tarnwick {

// The sysfs scanner is not in this build yet: an empty answer would say that
// the machine has no ports, so list fails instead.
Napi::Value List(const Napi::CallbackInfo& info) {
  RequireFunction(info, 0, message::kFirstFunction);
  throw Napi::Error::New(info.Env(), "list: listing ports is not built for Linux yet");
}

}  // namespace tarnwick
