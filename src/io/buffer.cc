#include "io/buffer.h"

namespace tarnwick {

BufferBytes LocateBuffer(const Napi::Object& buffer) {
  napi_env env = buffer.Env();
  void* data = nullptr;
  // A DataView passes the buffer test as well (Node-API counts every view of
  // an ArrayBuffer as a buffer) but is no typed array: its bytes are its own.
  bool isDataView = false;
  NAPI_THROW_IF_FAILED(env, napi_is_dataview(env, buffer, &isDataView),
                       (BufferBytes{nullptr, 0}));
  if (isDataView) {
    size_t byteLength = 0;
    NAPI_THROW_IF_FAILED(
        env, napi_get_dataview_info(env, buffer, &byteLength, &data, nullptr, nullptr),
        (BufferBytes{nullptr, 0}));
    return {static_cast<uint8_t*>(data), static_cast<uint64_t>(byteLength)};
  }
  napi_typedarray_type type;
  size_t length = 0;
  NAPI_THROW_IF_FAILED(
      env, napi_get_typedarray_info(env, buffer, &type, &length, &data, nullptr, nullptr),
      (BufferBytes{nullptr, 0}));
  return {static_cast<uint8_t*>(data), static_cast<uint64_t>(length) * ElementSize(type)};
}

}  // namespace tarnwick
