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
#include "addon/queue_entries.h"
#include "win/fd.h"
#include "win/port/open_ports.h"
#include "win/win.h"

namespace tarnwick {

class PortBaton : public ClaimingBaton<PortClaim, 0> {
 protected:
  // `abortLabel` is the label of the record's first call, under which it
  // fails when close has begun on the port before Execute: as aborted, or as
  // on an invalid handle when the close came before the call.
  PortBaton(const Napi::Function& callback, const char* className, const char* abortLabel)
      : ClaimingBaton(callback, className), abortLabel_(abortLabel) {}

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
};

}  // namespace tarnwick

#endif  // TARNWICK_PORT_PORT_BATON_H_
