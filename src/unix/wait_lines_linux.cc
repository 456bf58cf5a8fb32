// waitLines(fd, last, callback): answers {cts, dsr, dcd} once they differ
// from `last`, letting the driver tell of a change (TIOCMIWAIT) rather than
// reading the lines again and again. Not one of the eleven calls: the Port
// takes it where the binding has it, and polls with get where it has not or
// where the driver turns the wait down (ENOTTY, EINVAL: a pty, a driver
// without it).
//
// TIOCMIWAIT has no time-out and no close wakes it, so the wait runs on a
// thread of its own (unix/thread_request.h) and is ended by a signal of its
// own sent to that thread only, whose handler does nothing: the ioctl then
// fails with EINTR. The signal is taken only while nobody else has a handler
// for it; otherwise the wait says ENOTSUP and the Port polls.
//
// A change between the reading of the lines and the start of the driver's
// wait is seen at the next change, or by the next call, which reads the
// lines first.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "unix/thread_request.h"

namespace tarnwick {
namespace {

constexpr const char* kWait = "Waiting for control lines (TIOCMIWAIT)";
constexpr const char* kGet = "Getting control lines (TIOCMGET)";
constexpr const char* kSignal = "Waiting for control lines (sigaction)";
constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;

void Woken(int) {}

// The signal that ends a thread's wait, or 0 when the process has another use
// for it. Taken at the first wait, for the life of the process.
int WakeSignal() {
  static const int taken = [] {
    int wake = SIGRTMAX - 3;
    struct sigaction was = {};
    if (sigaction(wake, nullptr, &was) != 0 || was.sa_handler != SIG_DFL) return 0;
    struct sigaction ours = {};
    ours.sa_handler = Woken;
    // No SA_RESTART: the ioctl must end.
    sigemptyset(&ours.sa_mask);
    return sigaction(wake, &ours, nullptr) == 0 ? wake : 0;
  }();
  return taken;
}

class LineWaitRequest : public ThreadRequest {
 public:
  LineWaitRequest(const Napi::Function& callback, int32_t fd, int last)
      : ThreadRequest(callback, fd, "LineWaitRequest", "Waiting for control lines", kWait,
                      &OpenPort::lineWaits),
        last_(last) {}

  // Signals the thread until it has left the wait: a signal that comes just
  // before the ioctl begins is lost, and the next one ends it. Bounded, so
  // that a driver that never returns keeps no close waiting.
  void Cancel() override {
    cancelled_ = true;
    for (int tries = 0; tries < 500; ++tries) {
      {
        std::lock_guard<std::mutex> guard(threadMutex_);
        if (left_) return;
        // Under the lock: the thread cannot end, and its id go to another,
        // while it is signalled.
        if (thread_ != 0) syscall(SYS_tgkill, getpid(), thread_, wake_);
      }
      timespec pause{0, 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

  bool HoldsLoop() const override { return false; }

 private:
  int Wait(int fd) override {
    int code = ENOTSUP;
    wake_ = WakeSignal();
    if (wake_ == 0) {
      failedCall = kSignal;
    } else {
      {
        std::lock_guard<std::mutex> guard(threadMutex_);
        thread_ = static_cast<pid_t>(syscall(SYS_gettid));
      }
      // The creating thread's mask is inherited: the signal must reach this
      // one.
      sigset_t wake;
      sigemptyset(&wake);
      sigaddset(&wake, wake_);
      sigprocmask(SIG_UNBLOCK, &wake, nullptr);
      code = Watch(fd);
    }
    std::lock_guard<std::mutex> guard(threadMutex_);
    left_ = true;
    return code;
  }

  int Watch(int fd) {
    for (;;) {
      if (cancelled_) return ECANCELED;
      int status = 0;
      if (ioctl(fd, TIOCMGET, &status) != 0) {
        if (errno == EINTR) continue;
        failedCall = kGet;
        return errno;
      }
      if ((status & kInputs) != last_) {
        status_ = status;
        return 0;
      }
      if (ioctl(fd, TIOCMIWAIT, kInputs) != 0 && errno != EINTR) return errno;
    }
  }

  IoArguments Results(Napi::Env env) override {
    if (Failed()) return {ErrorValue(env)};
    Napi::Object lines = Napi::Object::New(env);
    lines.Set("cts", Napi::Boolean::New(env, (status_ & TIOCM_CTS) != 0));
    lines.Set("dsr", Napi::Boolean::New(env, (status_ & TIOCM_DSR) != 0));
    lines.Set("dcd", Napi::Boolean::New(env, (status_ & TIOCM_CD) != 0));
    return {env.Null(), lines};
  }

  const int last_;
  int status_ = 0;
  int wake_ = 0;
  std::atomic<bool> cancelled_{false};
  std::mutex threadMutex_;
  pid_t thread_ = 0;   // under threadMutex_
  bool left_ = false;  // under threadMutex_
};

}  // namespace

Napi::Value WaitLines(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object last = RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  int lines = (ReadBoolOption(last, "cts") ? TIOCM_CTS : 0) |
              (ReadBoolOption(last, "dsr") ? TIOCM_DSR : 0) |
              (ReadBoolOption(last, "dcd") ? TIOCM_CD : 0);
  return Request::Start(info.Env(),
                        std::make_shared<LineWaitRequest>(callback, fd, lines));
}

}  // namespace tarnwick
