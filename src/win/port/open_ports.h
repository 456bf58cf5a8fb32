// The ports this addon opened, each from its open until the next open that
// Windows gives the same handle value.
//
// JavaScript names a port by its handle value, and Windows gives a closed
// handle's value to the next handle it makes. A request that was started
// before a close and makes its Windows calls after it would act on whatever
// got the value next: another port, a file, an event. So each request claims
// its port's record when JavaScript calls, and makes each Windows call on the
// handle while holding the record; close marks the record closed when it is
// called, cancels what is pending, waits until no request holds it (half a
// second at most: see ClosePort) and closes the handle. A request that finds
// its port closed makes no call: it fails as aborted when the close came after
// it, and as on an invalid handle when the close came first. The record of a
// closed port stays until the value names a port again, so that a call with a
// stale fd never reaches whatever else Windows gave the value to.
//
// An fd that this addon never opened has no record, and its calls go to
// Windows as they are.
#ifndef TARNWICK_PORT_OPEN_PORTS_H_
#define TARNWICK_PORT_OPEN_PORTS_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "win/win.h"

namespace tarnwick {

class OpenPort {
 public:
  OpenPort() = default;

 private:
  friend class PortClaim;
  friend class PortCall;
  friend bool BeginClose(const std::shared_ptr<OpenPort>& port);
  friend BOOL ClosePort(const std::shared_ptr<OpenPort>& port, HANDLE handle);
  friend bool IsClosing(const std::shared_ptr<OpenPort>& port);

  // Requests making a call on the handle now. Each counts itself in, then
  // looks at closing_; close sets closing_, then waits for the count to fall
  // to 0: one of the two always sees the other, so no call is made once close
  // has gone past its wait, and the calls themselves take no lock.
  std::atomic<int> users_{0};
  // Set when close is called, so that requests coming to the port from then
  // on let go at once.
  std::atomic<bool> closing_{false};
};

using PortRecord = std::shared_ptr<OpenPort>;

// After a successful open, before the fd reaches JavaScript.
PortRecord AddOpenPort(HANDLE handle);

// A request's claim on the port its fd names, taken on the JavaScript thread
// when the request is made.
class PortClaim {
 public:
  explicit PortClaim(int32_t fd);
  // No port yet.
  PortClaim() = default;

  const PortRecord& record() const { return record_; }
  // What a call that finds the port closed fails with.
  DWORD ClosedCode() const {
    return closedFirst_ ? ERROR_INVALID_HANDLE : ERROR_OPERATION_ABORTED;
  }

 private:
  PortRecord record_;         // null for a handle this addon never opened
  bool closedFirst_ = false;  // the close was called before the request
};

// Held across one Windows call (or a run of them) on a port's handle: close
// does not close the handle meanwhile. A call that may wait must be one that
// close's cancellation ends, or else closing the handle: close waits for it
// only a bounded while.
class PortCall {
 public:
  explicit PortCall(const PortClaim& claim);
  ~PortCall();
  PortCall(const PortCall&) = delete;
  PortCall& operator=(const PortCall&) = delete;

  // Close has begun on the port: make no call on the handle.
  bool Closed() const { return closed_; }

 private:
  OpenPort* port_;
  bool closed_ = false;
};

// On the JavaScript thread, when close is called: from now on no request
// makes another call on the handle. False when a close has begun already.
bool BeginClose(const PortRecord& port);

// Whether a close has begun on the port.
bool IsClosing(const PortRecord& port);

// Closes `handle`: cancels every request pending on it, waits for the
// requests holding the port to let go, half a second at most, then
// CloseHandle, and answers CloseHandle's result with its last error. For a
// port of this addon's, after BeginClose.
BOOL ClosePort(const PortRecord& port, HANDLE handle);

}  // namespace tarnwick

#endif  // TARNWICK_PORT_OPEN_PORTS_H_
