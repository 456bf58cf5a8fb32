// close(fd, callback): cancels the I/O pending on the port and closes it.
#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/queue_entries.h"
#include "win/fd.h"
#include "win/port/open_ports.h"

namespace tarnwick {
namespace {

constexpr const char* kCloseHandle = "Closing connection (CloseHandle)";

class CloseBaton : public Baton {
 public:
  // Marks the port closed at once: requests made from now on, and those made
  // before that have not reached the port yet, make no call on the handle.
  CloseBaton(const Napi::Function& callback, int32_t fd)
      : Baton(callback, "CloseBaton"), fd(fd), claim_(fd) {
    first_ = !claim_.record() || BeginClose(claim_.record());
  }

  const int32_t fd;

 private:
  // Every read, write and drain pending on the handle, from any thread, ends
  // with ERROR_OPERATION_ABORTED through its own callback, and none started
  // before makes another call on the handle value. Only CloseHandle decides
  // the outcome.
  void Execute() override {
    // A port closed already is not touched again: its handle value may name
    // something else by now.
    if (!first_) {
      Fail(kCloseHandle, ERROR_INVALID_HANDLE);
    } else if (!ClosePort(claim_.record(), HandleFromFd(fd))) {
      Fail(kCloseHandle, GetLastError());
    }
  }

  const PortClaim claim_;
  bool first_;
};

}  // namespace

Napi::Value Close(const Napi::CallbackInfo& info) { return QueueClose<CloseBaton>(info); }

}  // namespace tarnwick
