// set(fd, options, callback) drives RTS, DTR and break; get(fd, callback)
// reads CTS, DSR and DCD. A device without modem lines (a pty) fails both
// with ENOTTY, which says so.
#include <sys/ioctl.h>

#include <cerrno>
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "unix/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kSet = "Setting control lines (TIOCMBIS)";
constexpr const char* kClear = "Setting control lines (TIOCMBIC)";
constexpr const char* kBreak = "Setting break (TIOCSBRK)";
constexpr const char* kNoBreak = "Clearing break (TIOCCBRK)";
constexpr const char* kGet = "Getting control lines (TIOCMGET)";
constexpr const char* kNoLines = "this device has no modem control lines (a pty, say)";

class SetBaton : public PortBaton {
 public:
  explicit SetBaton(const Napi::Function& callback)
      : PortBaton(callback, "SetBaton", kSet) {}

  bool rts = false;
  bool dtr = false;
  bool brk = false;

 private:
  void FailLines(const char* label) {
    if (errno == ENOTTY) {
      FailWithReason(label, ENOTTY, kNoLines);
    } else {
      FailErrno(label);
    }
  }

  void ExecuteOnPort(OpenPort& port) override {
    int raise = (rts ? TIOCM_RTS : 0) | (dtr ? TIOCM_DTR : 0);
    int lower = (rts ? 0 : TIOCM_RTS) | (dtr ? 0 : TIOCM_DTR);
    if (raise != 0 && ioctl(port.fd, TIOCMBIS, &raise) != 0) return FailLines(kSet);
    if (lower != 0 && ioctl(port.fd, TIOCMBIC, &lower) != 0) return FailLines(kClear);
    if (ioctl(port.fd, brk ? TIOCSBRK : TIOCCBRK) != 0)
      FailErrno(brk ? kBreak : kNoBreak);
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

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = Napi::Object::New(env);
    result.Set("cts", Napi::Boolean::New(env, (status_ & TIOCM_CTS) != 0));
    result.Set("dsr", Napi::Boolean::New(env, (status_ & TIOCM_DSR) != 0));
    result.Set("dcd", Napi::Boolean::New(env, (status_ & TIOCM_CD) != 0));
    result.Set("lowLatency", Napi::Boolean::New(env, false));
    CallBack(result);
  }

  int status_ = 0;
};

}  // namespace

Napi::Value Set(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<SetBaton>(callback);
  baton->ForPort(fd);
  // Read in the order and with the conversions of the Windows binding; cts,
  // dsr and lowLatency are accepted and have no effect here.
  baton->brk = ReadBoolOption(options, "brk");
  baton->rts = ReadBoolOption(options, "rts");
  ReadBoolOption(options, "cts");
  baton->dtr = ReadBoolOption(options, "dtr");
  ReadBoolOption(options, "dsr");
  ReadBoolOption(options, "lowLatency");
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

Napi::Value Get(const Napi::CallbackInfo& info) { return QueueForFd<GetBaton>(info); }

}  // namespace tarnwick
