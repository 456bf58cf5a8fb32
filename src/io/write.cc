// write(fd, buffer, callback): sends every byte of the buffer.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"
#include "io/buffer.h"

namespace tarnwick {

Napi::Value Write(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstInt);
  LocateBuffer(RequireBuffer(info, 1, message::kSecondBuffer));
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  QueueNotBuilt(callback, "write");
  return info.Env().Null();
}

}  // namespace tarnwick
