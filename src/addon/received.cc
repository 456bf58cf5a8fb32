#include "addon/received.h"

#include <cstring>

#include "addon/buffer.h"
#include "addon/checks.h"

namespace tarnwick {

Delivery DeliverReceived(const Napi::Object& buffer, uint64_t offset,
                         const uint8_t* bytes, uint64_t count) {
  BufferBytes now = LocateBuffer(buffer, message::kSecondBuffer);
  if (now.detached) return Delivery::kDetached;
  if (offset + count > now.byteCount) return Delivery::kTooShort;
  std::memcpy(now.data + offset, bytes, count);
  return Delivery::kCopied;
}

}  // namespace tarnwick
