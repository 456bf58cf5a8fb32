// The memory behind a buffer argument: any typed array passes the buffer test,
// and its byte count is its element count times the size of one element; a
// DataView passes too, and counts its bytes.
#ifndef TARNWICK_IO_BUFFER_H_
#define TARNWICK_IO_BUFFER_H_

#include <napi.h>

#include <cstddef>
#include <cstdint>

#include "io/element_size.h"

namespace tarnwick {

struct BufferBytes {
  uint8_t* data;
  uint64_t byteCount;
};
// Throws the Node-API failure as an Error when `buffer` is no view at all.
BufferBytes LocateBuffer(const Napi::Object& buffer);

}  // namespace tarnwick

#endif  // TARNWICK_IO_BUFFER_H_
