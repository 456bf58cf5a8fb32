// getBaudRate(fd, callback): reads back the rate the driver holds.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value GetBaudRate(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  QueueNotBuilt(callback, "getBaudRate");
  return info.Env().Undefined();
}

}  // namespace tarnwick
