// flush(fd, callback): discards both buffers and aborts pending writes.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "win/port/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kPurgeComm = "Flushing connection (PurgeComm)";

class FlushBaton : public PortBaton {
 public:
  explicit FlushBaton(const Napi::Function& callback)
      : PortBaton(callback, "FlushBaton", kPurgeComm) {}

 private:
  // A pending read is left alone (no PURGE_RXABORT): it goes on waiting.
  void ExecuteOnPort() override {
    if (!PurgeComm(Handle(), PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
      Fail(kPurgeComm, GetLastError());
    }
  }
};

}  // namespace

Napi::Value Flush(const Napi::CallbackInfo& info) { return QueueForFd<FlushBaton>(info); }

}  // namespace tarnwick
