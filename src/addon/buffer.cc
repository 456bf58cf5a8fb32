#include "addon/buffer.h"

#include "addon/checks.h"

namespace tarnwick {
namespace {

bool IsDetached(napi_env env, napi_value arrayBuffer) {
  bool detached = false;
  // A view of a SharedArrayBuffer is never detached; the call says false.
  NAPI_THROW_IF_FAILED(env, napi_is_detached_arraybuffer(env, arrayBuffer, &detached),
                       false);
  return detached;
}

}  // namespace

BufferBytes LocateBuffer(const Napi::Object& buffer, const char* message) {
  napi_env env = buffer.Env();
  void* data = nullptr;
  napi_value arrayBuffer = nullptr;
  // A DataView passes the buffer test as well (Node-API counts every view of
  // an ArrayBuffer as a buffer) but is no typed array: its bytes are its own.
  bool isDataView = false;
  NAPI_THROW_IF_FAILED(env, napi_is_dataview(env, buffer, &isDataView),
                       (BufferBytes{nullptr, 0, false}));
  if (isDataView) {
    size_t byteLength = 0;
    NAPI_THROW_IF_FAILED(
        env,
        napi_get_dataview_info(env, buffer, &byteLength, &data, &arrayBuffer, nullptr),
        (BufferBytes{nullptr, 0, false}));
    return {static_cast<uint8_t*>(data), static_cast<uint64_t>(byteLength),
            IsDetached(env, arrayBuffer)};
  }
  napi_typedarray_type type;
  size_t length = 0;
  NAPI_THROW_IF_FAILED(
      env,
      napi_get_typedarray_info(env, buffer, &type, &length, &data, &arrayBuffer, nullptr),
      (BufferBytes{nullptr, 0, false}));
  size_t elementSize = ElementSize(type);
  if (elementSize == 0) ThrowTypeError(env, message);
  return {static_cast<uint8_t*>(data), static_cast<uint64_t>(length) * elementSize,
          IsDetached(env, arrayBuffer)};
}

}  // namespace tarnwick
