// list(callback): the serial ports present, with their USB attributes.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value List(const Napi::CallbackInfo& info) {
  Napi::Function callback = RequireFunction(info, 0, message::kFirstFunction);
  QueueNotBuilt(callback, "list");
  return info.Env().Undefined();
}

}  // namespace tarnwick
