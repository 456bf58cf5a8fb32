// The ports this addon opened, each from its open until its close.
//
// JavaScript names a port by its handle value, and Windows gives a closed
// handle's value to the next handle it makes. A request that was started
// before a close and makes its Windows calls after it would act on whatever
// got the value next: another port, a file, an event. So each request takes
// its port's record when JavaScript calls, and makes each Windows call on the
// handle while holding the record; close holds it exclusively while it marks
// the port closed, cancels what is pending and closes the handle. A request
// that finds its port closed makes no call and fails as aborted.
//
// An fd that this addon did not open (or that was closed before the call)
// has no record, and its calls go to Windows as they are.
#ifndef TARNWICK_PORT_OPEN_PORTS_H_
#define TARNWICK_PORT_OPEN_PORTS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "win/win.h"

namespace tarnwick {

class OpenPort {
 public:
  explicit OpenPort(HANDLE handle) : handle_(handle) {}

 private:
  friend class PortCall;
  friend BOOL ClosePort(const std::shared_ptr<OpenPort>& port, HANDLE handle);

  const HANDLE handle_;
  // Held shared across each call a request makes on the handle, exclusively
  // by close while it cancels and closes.
  std::shared_timed_mutex lock_;
  // Set when close begins, before it waits for the lock, so that requests
  // coming to the port meanwhile let go at once.
  std::atomic<bool> closing_{false};
};

using PortRecord = std::shared_ptr<OpenPort>;

// After a successful open, before the fd reaches JavaScript.
PortRecord AddOpenPort(HANDLE handle);
// The record of the port an fd names now; null for a handle this addon did
// not open. Taken on the JavaScript thread when a call starts.
PortRecord FindOpenPort(int32_t fd);

// Held across one Windows call (or a run of them) on a port's handle: close
// cannot close the handle meanwhile. A call that may wait must be one that
// close's cancellation ends, since close waits for it.
class PortCall {
 public:
  explicit PortCall(const PortRecord& port);
  ~PortCall();
  PortCall(const PortCall&) = delete;
  PortCall& operator=(const PortCall&) = delete;

  // Close has begun on the port: make no call on the handle.
  bool Closed() const { return closed_; }

 private:
  OpenPort* port_;
  bool closed_ = false;
};

// Closes `handle`, whose record is `port` (null for a handle this addon did
// not open): cancels every request pending on it, then CloseHandle. Answers
// CloseHandle's result with its last error; a port whose close has already
// begun answers FALSE with ERROR_INVALID_HANDLE and is not touched again.
BOOL ClosePort(const PortRecord& port, HANDLE handle);

}  // namespace tarnwick

#endif  // TARNWICK_PORT_OPEN_PORTS_H_
