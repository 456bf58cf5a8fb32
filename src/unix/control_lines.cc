// set(fd, options, callback) drives RTS, DTR and break; get(fd, callback)
// reads CTS, DSR and DCD. A device without modem lines (a pty) fails both
// with ENOTTY, which says so.
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "addon/queue_entries.h"
#include "unix/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kSet = "Setting control lines (TIOCMBIS)";
constexpr const char* kClear = "Setting control lines (TIOCMBIC)";
constexpr const char* kBreak = "Setting break (TIOCSBRK)";
constexpr const char* kNoBreak = "Clearing break (TIOCCBRK)";
constexpr const char* kGet = "Getting control lines (TIOCMGET)";
constexpr const char* kNoLines = "this device has no modem control lines (a pty, say)";

// Each call decides RTS, DTR and break together: a false field actively lowers its line or ends
// the break, rather than leaving the state as it was.
class SetBaton : public PortBaton {
 public:
  explicit SetBaton(const Napi::Function& callback)
      : PortBaton(callback, "SetBaton", kSet) {}

  // cts, dsr and lowLatency have no effect here.
  ControlLines lines;

 private:
  // Reads errno as the failed ioctl left it, so no other call may come between the two. Only
  // ENOTTY gets the explanation about missing modem lines.
  void FailLines(const char* label) {
    if (errno == ENOTTY) {
      FailWithReason(label, ENOTTY, kNoLines);
    } else {
      FailErrno(label);
    }
  }

  void ExecuteOnPort(OpenPort& port) override {
    // With rts true and dtr false, raise is TIOCM_RTS and lower is TIOCM_DTR. Two masks are needed
    // because TIOCMBIS and TIOCMBIC change only the bits they are given. The steps are not undone:
    // if lowering fails, a line raised just before stays up.
    int raise = (lines.rts ? TIOCM_RTS : 0) | (lines.dtr ? TIOCM_DTR : 0);
    int lower = (lines.rts ? 0 : TIOCM_RTS) | (lines.dtr ? 0 : TIOCM_DTR);
    if (raise != 0 && ioctl(port.fd, TIOCMBIS, &raise) != 0) return FailLines(kSet);
    if (lower != 0 && ioctl(port.fd, TIOCMBIC, &lower) != 0) return FailLines(kClear);
    if (ioctl(port.fd, lines.brk ? TIOCSBRK : TIOCCBRK) != 0)
      FailErrno(lines.brk ? kBreak : kNoBreak);
  }
};

class GetBaton : public PortBaton {
 public:
  explicit GetBaton(const Napi::Function& callback)
      : PortBaton(callback, "GetBaton", kGet) {}

 private:
  void ExecuteOnPort(OpenPort& port) override {
    if (ioctl(port.fd, TIOCMGET, &status_) != 0) {
      if (errno == ENOTTY) {
        FailWithReason(kGet, ENOTTY, kNoLines);
      } else {
        FailErrno(kGet);
      }
    }
  }

  // Runs on the JavaScript thread, and only when the ioctl succeeded, so the bits tested come from
  // the driver and not from the initial 0.
  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = Napi::Object::New(env);
    result.Set("cts", Napi::Boolean::New(env, (status_ & TIOCM_CTS) != 0));
    result.Set("dsr", Napi::Boolean::New(env, (status_ & TIOCM_DSR) != 0));
    result.Set("dcd", Napi::Boolean::New(env, (status_ & TIOCM_CD) != 0));
    // Nothing here queries a latency mode, so this answer is constant.
    result.Set("lowLatency", Napi::Boolean::New(env, false));
    CallBack(result);
  }

  int status_ = 0;
};

}  // namespace

Napi::Value Set(const Napi::CallbackInfo& info) { return QueueSet<SetBaton>(info); }

Napi::Value Get(const Napi::CallbackInfo& info) { return QueueForFd<GetBaton>(info); }

}  // namespace tarnwick
