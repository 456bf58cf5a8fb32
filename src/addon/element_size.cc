#include "addon/element_size.h"

namespace tarnwick {
namespace {

// Float16Array, which Node-API reports from Node 24 on; older headers do not
// name it.
constexpr int kFloat16Array = 11;

}  // namespace

size_t ElementSize(napi_typedarray_type type) {
  switch (static_cast<int>(type)) {
    case napi_int8_array:
    case napi_uint8_array:
    case napi_uint8_clamped_array:
      return 1;
    case napi_int16_array:
    case napi_uint16_array:
    case kFloat16Array:
      return 2;
    case napi_int32_array:
    case napi_uint32_array:
    case napi_float32_array:
      return 4;
    case napi_float64_array:
    case napi_bigint64_array:
    case napi_biguint64_array:
      return 8;
    default:
      return 0;
  }
}

}  // namespace tarnwick
