// update(fd, options, callback): changes the baud rate of an open port.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value Update(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  RequireKey(info, options, "baudRate", message::kBaudRateMissing);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  QueueNotBuilt(callback, "update");
  return info.Env().Undefined();
}

}  // namespace tarnwick
