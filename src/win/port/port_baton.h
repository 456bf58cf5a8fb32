// The base of the records that act on a port open answered. JavaScript names
// the port by its fd; the record turns it back into the handle for Windows,
// and takes the port's record when JavaScript calls, so that a close that
// begins before Execute runs keeps Execute off whatever gets the handle value
// next.
#ifndef TARNWICK_PORT_PORT_BATON_H_
#define TARNWICK_PORT_PORT_BATON_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "win/fd.h"
#include "win/port/open_ports.h"
#include "win/win.h"

namespace tarnwick {

class PortBaton : public Baton {
 public:
  // On the JavaScript thread, before the record is queued.
  void ForPort(int32_t value) {
    fd = value;
    port_ = PortClaim(value);
  }

  // 0 until the entry stores the argument.
  int32_t fd = 0;

 protected:
  // `abortLabel` is the label of the record's first call, under which it
  // fails when close has begun on the port before Execute: as aborted, or as
  // on an invalid handle when the close came before the call.
  PortBaton(const Napi::Function& callback, const char* className, const char* abortLabel)
      : Baton(callback, className), abortLabel_(abortLabel) {}

  // Nothing checks that an fd this addon did not open names a port: Windows
  // answers a stale one with ERROR_INVALID_HANDLE, which the record reports.
  HANDLE Handle() const { return HandleFromFd(fd); }

  // The record's Windows calls, made with the port held.
  virtual void ExecuteOnPort() = 0;

 private:
  void Execute() final {
    PortCall held(port_);
    if (held.Closed()) {
      Fail(abortLabel_, port_.ClosedCode());
      return;
    }
    ExecuteOnPort();
  }

  const char* abortLabel_;
  PortClaim port_;
};

// The entry of a function called as fn(fd, callback): checks both, then
// queues a Record for the fd.
template <typename Record>
Napi::Value QueueForFd(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto baton = std::make_unique<Record>(callback);
  baton->ForPort(fd);
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick

#endif  // TARNWICK_PORT_PORT_BATON_H_
