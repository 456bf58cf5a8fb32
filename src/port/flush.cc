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

Napi::Value Flush(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto baton = std::make_unique<FlushBaton>(callback);
  baton->fd = fd;
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick
