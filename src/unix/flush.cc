// flush(fd, callback): discards both buffers and ends the writes pending, as
// cancelled. A pending read is left alone: it goes on waiting.
#include <termios.h>

#include <cerrno>
#include <vector>

#include "addon/entries.h"
#include "unix/port_baton.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kFlush = "Flushing port (tcflush)";

class FlushBaton : public PortBaton {
 public:
  explicit FlushBaton(const Napi::Function& callback)
      : PortBaton(callback, "FlushBaton", kFlush) {}

 private:
  void ExecuteOnPort(OpenPort& port) override {
    std::vector<RequestRef> writes(port.writes.begin(), port.writes.end());
    port.writes.clear();
    for (const RequestRef& write : writes) {
      write->Fail(write->label, ECANCELED, "the port was flushed");
      write->Finish();
    }
    if (tcflush(port.fd, TCIOFLUSH) != 0) FailErrno(kFlush);
  }
};

}  // namespace

Napi::Value Flush(const Napi::CallbackInfo& info) { return QueueForFd<FlushBaton>(info); }

}  // namespace tarnwick
