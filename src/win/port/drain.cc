// drain(fd, callback): returns once the transmit buffer has been sent. The
// wait has no bound (flow control, a peer that does not read), so it runs on a
// thread of its own rather than on the host's pool, whose few threads every
// fs, dns and zlib call of the process shares; close ends it.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "win/io/io_request.h"

namespace tarnwick {
namespace {

constexpr const char* kFlushFileBuffers = "Draining connection (FlushFileBuffers)";

class DrainBaton : public IoRequest {
 public:
  DrainBaton(const Napi::Function& callback, int32_t fd)
      : IoRequest(callback, fd, "DrainBaton", "Draining connection") {}

 private:
  // For a communications device this returns once the driver has sent what
  // it holds, or when close cancels what is pending on the port, or the
  // environment that asked goes away.
  void Work() override {
    BlockingOnPort(kFlushFileBuffers, [&] {
      if (!FlushFileBuffers(Handle())) Fail(kFlushFileBuffers, GetLastError());
    });
  }
};

}  // namespace

Napi::Value Drain(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  IoRequest::Start(info.Env(), std::make_unique<DrainBaton>(callback, fd));
  return info.Env().Undefined();
}

}  // namespace tarnwick
