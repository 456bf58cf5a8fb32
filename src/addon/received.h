// Where a read's bytes go at its callback: into the buffer JavaScript gave,
// as it is then. JavaScript may have detached or shrunk it while the read was
// pending, and then the bytes have nowhere to go.
#ifndef TARNWICK_ADDON_RECEIVED_H_
#define TARNWICK_ADDON_RECEIVED_H_

#include <napi.h>

#include <cstdint>

namespace tarnwick {

enum class Delivery { kCopied, kDetached, kTooShort };

// On the JavaScript thread: copies `count` bytes to `offset` in `buffer`.
Delivery DeliverReceived(const Napi::Object& buffer, uint64_t offset,
                         const uint8_t* bytes, uint64_t count);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_RECEIVED_H_
