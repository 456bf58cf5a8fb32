// read(fd, buffer, offset, bytesToRead, callback): reads what has arrived, at
// least one byte, into the buffer at offset.
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/not_built.h"
#include "io/buffer.h"

namespace tarnwick {

Napi::Value Read(const Napi::CallbackInfo& info) {
  RequireFd(info, 0, message::kFirstFd);
  BufferBytes buffer = LocateBuffer(RequireBuffer(info, 1, message::kSecondBuffer));
  int64_t offset = RequireNumber(info, 2, message::kThirdInt).ToNumber().Int64Value();
  int64_t bytesToRead = RequireNumber(info, 3, message::kFourthInt).ToNumber().Int64Value();
  if (static_cast<uint64_t>(bytesToRead) + static_cast<uint64_t>(offset) > buffer.byteCount) {
    ThrowTypeError(info.Env(), message::kReadRange);
  }
  Napi::Function callback = RequireFunction(info, 4, message::kFifthFunction);
  QueueNotBuilt(callback, "read");
  return info.Env().Null();
}

}  // namespace tarnwick
