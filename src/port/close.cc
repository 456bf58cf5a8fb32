// close(fd, callback): cancels the I/O pending on the port and closes it.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "port/port_baton.h"
#include "win/cancel_io.h"

namespace tarnwick {
namespace {

class CloseBaton : public PortBaton {
 public:
  explicit CloseBaton(const Napi::Function& callback)
      : PortBaton(callback, "CloseBaton") {}

 private:
  void Execute() override {
    // With no request named, every read and write pending on the handle, from
    // any thread, ends with ERROR_OPERATION_ABORTED through its own callback.
    // Looked up on each close; without it the handle is closed all the same,
    // and only CloseHandle decides the outcome.
    if (CancelIoExFunction* cancel = FindCancelIoEx()) cancel(Handle(), nullptr);
    if (!CloseHandle(Handle())) {
      Fail("Closing connection (CloseHandle)", GetLastError());
    }
  }
};

}  // namespace

Napi::Value Close(const Napi::CallbackInfo& info) {
  RequireNumber(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto baton = std::make_unique<CloseBaton>(callback);
  // Read once the record exists, by JavaScript's ToNumber and the low 32 bits
  // of the integer: for every fd that open hands out the same as an int32.
  baton->fd =
      static_cast<int32_t>(static_cast<uint32_t>(info[0].ToNumber().Int64Value()));
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick
