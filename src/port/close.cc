// close(fd, callback): cancels the I/O pending on the port and closes it.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"

namespace tarnwick {

Napi::Value Close(const Napi::CallbackInfo& info) {
  RequireNumber(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  QueueNotBuilt(callback, "close");
  return info.Env().Undefined();
}

}  // namespace tarnwick
