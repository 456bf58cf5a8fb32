// flush(fd, callback): discards both buffers and aborts pending writes.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "port/port_baton.h"

namespace tarnwick {
namespace {

class FlushBaton : public PortBaton {
 public:
  explicit FlushBaton(const Napi::Function& callback)
      : PortBaton(callback, "FlushBaton") {}

 private:
  // A pending read is left alone (no PURGE_RXABORT): it goes on waiting.
  void Execute() override {
    if (!PurgeComm(Handle(), PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
      Fail("Flushing connection (PurgeComm)", GetLastError());
    }
  }
};

}  // namespace

Napi::Value Flush(const Napi::CallbackInfo& info) { return QueueForFd<FlushBaton>(info); }

}  // namespace tarnwick
