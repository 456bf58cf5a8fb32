#include "io/element_size.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ElementSize, GivesTheBytesOfOneElement) {
  const struct {
    napi_typedarray_type type;
    size_t size;
  } cases[] = {
      {napi_int8_array, 1},
      {napi_uint8_array, 1},
      {napi_uint8_clamped_array, 1},
      {napi_int16_array, 2},
      {napi_uint16_array, 2},
      {napi_int32_array, 4},
      {napi_uint32_array, 4},
      {napi_float32_array, 4},
      {napi_float64_array, 8},
      {napi_bigint64_array, 8},
      {napi_biguint64_array, 8},
      {static_cast<napi_typedarray_type>(11), 2},  // Float16Array
      {static_cast<napi_typedarray_type>(12), 0},
      {static_cast<napi_typedarray_type>(15), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementSize(c.type), c.size) << c.type;
}

}  // namespace
}  // namespace tarnwick
