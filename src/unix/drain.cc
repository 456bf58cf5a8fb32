// drain(fd, callback): returns once the driver has sent what it holds. The
// wait has no bound (flow control, a peer that does not read), so it runs on
// a thread of its own (unix/thread_request.h). It asks the driver how much
// is left until nothing is, then lets tcdrain wait for the last characters
// on the wire; close and a Worker's end stop the asking.
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "unix/thread_request.h"

namespace tarnwick {
namespace {

constexpr const char* kDrain = "Draining port (tcdrain)";

class DrainRequest : public ThreadRequest {
 public:
  DrainRequest(const Napi::Function& callback, int32_t fd)
      : ThreadRequest(callback, fd, "DrainRequest", "Draining port", kDrain,
                      &OpenPort::drains) {}

  void Cancel() override { cancelled_ = true; }

 private:
  int Wait(int fd) override {
    for (;;) {
      if (cancelled_) return ECANCELED;
      int queued = 0;
      // A driver that cannot say how much it holds leaves it all to tcdrain.
      if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) break;
      // Short enough that a close is not kept waiting.
      timespec pause{0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    while (tcdrain(fd) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  std::atomic<bool> cancelled_{false};
};

}  // namespace

Napi::Value Drain(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  return Request::Start(info.Env(), std::make_shared<DrainRequest>(callback, fd));
}

}  // namespace tarnwick
