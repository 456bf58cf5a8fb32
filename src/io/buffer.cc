#include "io/buffer.h"

namespace tarnwick {

BufferBytes LocateBuffer(const Napi::Object& buffer) {
  napi_typedarray_type type;
  size_t length = 0;
  void* data = nullptr;
  napi_status status = napi_get_typedarray_info(buffer.Env(), buffer, &type, &length,
                                                &data, nullptr, nullptr);
  NAPI_THROW_IF_FAILED(buffer.Env(), status, (BufferBytes{nullptr, 0}));
  return {static_cast<uint8_t*>(data), static_cast<uint64_t>(length) * ElementSize(type)};
}

}  // namespace tarnwick
