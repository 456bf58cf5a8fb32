// flush(fd, callback): discards both buffers and aborts pending writes.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value Flush(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  QueueNotBuilt(callback, "flush");
  return info.Env().Undefined();
}

}  // namespace tarnwick
