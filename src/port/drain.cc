// drain(fd, callback): returns once the transmit buffer has been sent.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value Drain(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  QueueNotBuilt(callback, "drain");
  return info.Env().Undefined();
}

}  // namespace tarnwick
