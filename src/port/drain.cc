// drain(fd, callback): returns once the transmit buffer has been sent.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "port/port_baton.h"

namespace tarnwick {
namespace {

class DrainBaton : public PortBaton {
 public:
  explicit DrainBaton(const Napi::Function& callback)
      : PortBaton(callback, "DrainBaton") {}

 private:
  // For a communications device this returns once the driver has sent what
  // it holds.
  void Execute() override {
    if (!FlushFileBuffers(Handle())) {
      Fail("Draining connection (FlushFileBuffers)", GetLastError());
    }
  }
};

}  // namespace

Napi::Value Drain(const Napi::CallbackInfo& info) { return QueueForFd<DrainBaton>(info); }

}  // namespace tarnwick
