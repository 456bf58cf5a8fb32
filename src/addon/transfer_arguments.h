// The arguments of write and read, checked in the same order on every system,
// and the memory of the request's own that the bytes move through: JavaScript
// may do what it likes with its buffer while the request is pending.
#ifndef TARNWICK_ADDON_TRANSFER_ARGUMENTS_H_
#define TARNWICK_ADDON_TRANSFER_ARGUMENTS_H_

#include <napi.h>

#include <cstdint>
#include <memory>

namespace tarnwick {

struct WriteArguments {
  int32_t fd;
  Napi::Function callback;
  std::unique_ptr<uint8_t[]> data;  // a copy of the buffer's bytes
  uint64_t byteCount;
};

// write(fd, buffer, callback). Throws an Error with `outOfMemory` when the
// copy cannot be made.
WriteArguments TakeWriteArguments(const Napi::CallbackInfo& info,
                                  const char* outOfMemory);

struct ReadArguments {
  int32_t fd;
  Napi::Object buffer;
  Napi::Function callback;
  std::unique_ptr<uint8_t[]> received;  // room for bytesToRead bytes
  uint64_t offset;
  uint64_t bytesToRead;
};

// read(fd, buffer, offset, bytesToRead, callback). Throws an Error with
// `outOfMemory` when the room cannot be made.
ReadArguments TakeReadArguments(const Napi::CallbackInfo& info, const char* outOfMemory);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_TRANSFER_ARGUMENTS_H_
