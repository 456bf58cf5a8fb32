// set(fd, options, callback) drives RTS, DTR and break and shapes the event
// mask; get(fd, callback) reads CTS, DSR and DCD.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "addon/queue_entries.h"
#include "win/port/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kSetCommMask = "Setting options on COM port (SetCommMask)";
constexpr const char* kGetCommModemStatus =
    "Getting control settings on COM port (GetCommModemStatus)";

class SetBaton : public PortBaton {
 public:
  explicit SetBaton(const Napi::Function& callback)
      : PortBaton(callback, "SetBaton", kSetCommMask) {}

  // cts and dsr are EV_CTS and EV_DSR in the event mask.
  ControlLines lines;

 private:
  void ExecuteOnPort() override;
};

void SetBaton::ExecuteOnPort() {
  HANDLE handle = Handle();
  // A line the driver will not change (a pty has no RTS or DTR, a handshake
  // owns its line) is not a failure of set: the other settings still apply.
  EscapeCommFunction(handle, lines.rts ? SETRTS : CLRRTS);
  EscapeCommFunction(handle, lines.dtr ? SETDTR : CLRDTR);
  EscapeCommFunction(handle, lines.brk ? SETBREAK : CLRBREAK);

  // Only the CTS and DSR bits are ours; the rest stay as the port has them,
  // or 0 when the mask cannot be read. Another call on the port between the
  // read and the write may be overwritten.
  DWORD mask = 0;
  if (!GetCommMask(handle, &mask)) mask = 0;
  mask &= ~static_cast<DWORD>(EV_CTS | EV_DSR);
  if (lines.cts) mask |= EV_CTS;
  if (lines.dsr) mask |= EV_DSR;
  if (!SetCommMask(handle, mask)) {
    Fail(kSetCommMask, GetLastError());
  }
}

class GetBaton : public PortBaton {
 public:
  explicit GetBaton(const Napi::Function& callback)
      : PortBaton(callback, "GetBaton", kGetCommModemStatus) {}

 private:
  void ExecuteOnPort() override;
  void OnOK() override;

  bool cts = false;
  bool dsr = false;
  bool dcd = false;
  bool lowLatency = false;  // never set: reported as false
};

void GetBaton::ExecuteOnPort() {
  DWORD status = 0;
  if (!GetCommModemStatus(Handle(), &status)) {
    Fail(kGetCommModemStatus, GetLastError());
    return;
  }
  // The ring indicator is not reported.
  cts = (status & MS_CTS_ON) != 0;
  dsr = (status & MS_DSR_ON) != 0;
  dcd = (status & MS_RLSD_ON) != 0;
}

void GetBaton::OnOK() {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  result.Set("cts", Napi::Boolean::New(env, cts));
  result.Set("dsr", Napi::Boolean::New(env, dsr));
  result.Set("dcd", Napi::Boolean::New(env, dcd));
  result.Set("lowLatency", Napi::Boolean::New(env, lowLatency));
  CallBack(result);
}

}  // namespace

Napi::Value Set(const Napi::CallbackInfo& info) { return QueueSet<SetBaton>(info); }

Napi::Value Get(const Napi::CallbackInfo& info) { return QueueForFd<GetBaton>(info); }

}  // namespace tarnwick
