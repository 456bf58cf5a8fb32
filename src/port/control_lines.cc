// set(fd, options, callback) drives RTS, DTR and break and shapes the event
// mask; get(fd, callback) reads CTS, DSR and DCD.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value Set(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  QueueNotBuilt(callback, "set");
  return info.Env().Undefined();
}

Napi::Value Get(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  QueueNotBuilt(callback, "get");
  return info.Env().Undefined();
}

}  // namespace tarnwick
