#include "addon/element_size.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The sizes of the kinds a Node.js of today makes are shown end to end by
// test/buffers.test.js. Kinds the Node-API headers do not name yet come only
// from a newer Node.js: Float16Array (Node.js 24 on; the sim lane's Node.js
// may lack it) and any kind beyond, whose size is unknown.
TEST(ElementSize, GivesTheBytesOfKindsNewerThanTheHeaders) {
  const struct {
    napi_typedarray_type type;
    size_t size;
  } cases[] = {
      {static_cast<napi_typedarray_type>(11), 2},  // Float16Array
      {static_cast<napi_typedarray_type>(12), 0},
      {static_cast<napi_typedarray_type>(15), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementSize(c.type), c.size) << c.type;
}

}  // namespace
}  // namespace tarnwick
