// open(path, options, callback): opens a COM port for overlapped I/O, applies
// its line settings, zeroes its time-outs, purges it and answers the fd.
#include <cstdio>
#include <memory>
#include <string>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/line_settings.h"
#include "addon/options.h"
#include "addon/queue_entries.h"
#include "win/fd.h"
#include "win/port/comm_settings.h"
#include "win/port/comm_state.h"
#include "win/port/open_ports.h"
#include "win/win.h"

namespace tarnwick {
namespace {

class OpenBaton : public Baton {
 public:
  explicit OpenBaton(const Napi::Function& callback) : Baton(callback, "OpenBaton") {}

  char path[1024] = {};
  int32_t fd = 0;
  OpenOptions options;

 private:
  void Execute() override;
  void OnOK() override;
  void ApplyLineSettings(DCB* dcb) const;
  void FailAndClose(const char* label, DWORD code, HANDLE handle);

  PortRecord port_;
};

// Only the fields that the options own change, and the three that would
// keep the port from carrying every byte; the driver keeps the rest. The
// driver holds its DCB from one open to the next, so another program may
// have left it dropping NUL bytes, dropping all input while DSR is off, or
// failing every read and write after a line error until someone clears it.
void OpenBaton::ApplyLineSettings(DCB* dcb) const {
  dcb->fBinary = 1;
  dcb->fNull = 0;
  dcb->fDsrSensitivity = 0;
  dcb->fAbortOnError = 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = options.hupcl ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  ApplyCommSettings(options.line, dcb);
}

void OpenBaton::FailAndClose(const char* label, DWORD code, HANDLE handle) {
  Fail(label, code);
  CloseHandle(handle);
}

void OpenBaton::Execute() {
  // The device namespace prefix goes on unconditionally, also in front of a
  // path that already has it; Windows resolves the doubled form as well.
  char devicePath[4 + sizeof(path)];
  snprintf(devicePath, sizeof(devicePath), "\\\\.\\%s", path);
  DWORD shareMode = options.lock ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, shareMode,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with NULL.
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    char label[100];
    if (snprintf(label, sizeof(label), "Opening %s", path) < 0) label[0] = '\0';
    Fail(label, code);
    return;
  }

  DCB dcb;
  if (!ReadCommState(handle, &dcb)) {
    FailAndClose("Open (GetCommState)", GetLastError(), handle);
    return;
  }
  ApplyLineSettings(&dcb);
  if (!SetCommState(handle, &dcb)) {
    FailAndClose("Open (SetCommState)", GetLastError(), handle);
    return;
  }
  // All zero: reads and writes wait without a time-out.
  COMMTIMEOUTS timeouts{};
  if (!SetCommTimeouts(handle, &timeouts)) {
    FailAndClose("Open (SetCommTimeouts)", GetLastError(), handle);
    return;
  }
  // A failed purge leaves stale bytes at worst; it does not fail the open.
  PurgeComm(handle, PURGE_RXCLEAR);
  PurgeComm(handle, PURGE_TXCLEAR);
  port_ = AddOpenPort(handle);
  fd = FdFromHandle(handle);
}

void OpenBaton::OnOK() {
  Napi::HandleScope scope(Env());
  // Nobody has the fd when its callback cannot run (its Worker has ended),
  // or when terminate() cut the callback short: left open, the port would
  // stay taken until the process ends. A callback cut short may have passed
  // the fd on first; the record makes later calls with it fail cleanly.
  if (!CallBack(Napi::Number::New(Env(), fd)) && BeginClose(port_)) {
    ClosePort(port_, HandleFromFd(fd));
  }
}

}  // namespace

Napi::Value Open(const Napi::CallbackInfo& info) { return QueueOpen<OpenBaton>(info); }

}  // namespace tarnwick
