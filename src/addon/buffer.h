// The memory behind a buffer argument: any typed array passes the buffer test,
// and its byte count is its element count times the size of one element; a
// DataView passes too, and counts its bytes.
#ifndef TARNWICK_ADDON_BUFFER_H_
#define TARNWICK_ADDON_BUFFER_H_

#include <napi.h>

#include <cstddef>
#include <cstdint>

#include "addon/element_size.h"

namespace tarnwick {

struct BufferBytes {
  uint8_t* data;
  uint64_t byteCount;
  bool detached;  // its ArrayBuffer was transferred away: no bytes at all
};
// Throws the Node-API failure as an Error when `buffer` is no view at all, and
// a TypeError with `message` for a typed array of a kind whose element size
// is unknown, rather than count it as empty.
BufferBytes LocateBuffer(const Napi::Object& buffer, const char* message);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_BUFFER_H_
