#include "addon/transfer_arguments.h"

#include <cstring>
#include <new>

#include "addon/buffer.h"
#include "addon/checks.h"

namespace tarnwick {

WriteArguments TakeWriteArguments(const Napi::CallbackInfo& info,
                                  const char* outOfMemory) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer, message::kSecondBuffer);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes.byteCount]);
  if (!copy) throw Napi::Error::New(info.Env(), outOfMemory);
  if (bytes.byteCount > 0) std::memcpy(copy.get(), bytes.data, bytes.byteCount);
  return {fd, callback, std::move(copy), bytes.byteCount};
}

ReadArguments TakeReadArguments(const Napi::CallbackInfo& info, const char* outOfMemory) {
  int32_t fd = RequireFd(info, 0, message::kFirstFd);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer, message::kSecondBuffer);
  int64_t offset = RequireCount(info, 2, message::kThirdInt, message::kOffsetNegative);
  int64_t bytesToRead =
      RequireCount(info, 3, message::kFourthInt, message::kBytesToReadNegative);
  // Both are at least 0, so the sum cannot wrap.
  if (static_cast<uint64_t>(bytesToRead) + static_cast<uint64_t>(offset) >
      bytes.byteCount) {
    ThrowTypeError(info.Env(), message::kReadRange);
  }
  Napi::Function callback = RequireFunction(info, 4, message::kFifthFunction);
  std::unique_ptr<uint8_t[]> received(new (std::nothrow) uint8_t[bytesToRead]);
  if (!received) throw Napi::Error::New(info.Env(), outOfMemory);
  return {fd,
          buffer,
          callback,
          std::move(received),
          static_cast<uint64_t>(offset),
          static_cast<uint64_t>(bytesToRead)};
}

}  // namespace tarnwick
