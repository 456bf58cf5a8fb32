// close(fd, callback): ends every call pending on the port as cancelled,
// releases the port for the next open and closes the fd.
#include <cerrno>
#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/queue_entries.h"
#include "unix/comm_error_unix.h"
#include "unix/open_ports.h"

namespace tarnwick {
namespace {

constexpr const char* kClose = "Closing port (close)";

class CloseBaton : public Baton {
 public:
  // Marks the port closed at once: requests made from now on, and those made
  // before that have not reached the port yet, make no call on the fd.
  CloseBaton(const Napi::Function& callback, int32_t fd)
      : Baton(callback, "CloseBaton"), claim_(fd) {
    first_ = claim_.record() && BeginClose(claim_.record());
  }

 private:
  // On the host's pool: a driver may wait, in close, for what it holds to be
  // sent.
  void Execute() override {
    if (!first_) {
      Fail(kClose, EBADF);
      if (!claim_.record()) {
        AppendReason(errorText, "not a port that this addon opened");
        SetError(errorText);
      }
    } else if (int code = ClosePort(claim_.record()); code != 0) {
      Fail(kClose, static_cast<uint32_t>(code));
    }
  }

  const PortClaim claim_;
  bool first_ = false;
};

}  // namespace

Napi::Value Close(const Napi::CallbackInfo& info) { return QueueClose<CloseBaton>(info); }

}  // namespace tarnwick
