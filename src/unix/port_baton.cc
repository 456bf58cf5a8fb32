/*
 * Runs a queued record's calls under its port's mutex, or fails the record when its claim holds no
 * port or close has begun.
 */
#include "unix/port_baton.h"

#include <cerrno>

#include "unix/comm_error_unix.h"

namespace tarnwick {

void PortBaton::Execute() {
  const PortRecord& port = port_.record();
  if (!port) {
    FailWithReason(label_, EBADF, "not a port that this addon opened");
    return;
  }
  std::lock_guard<std::mutex> guard(port->mutex);
  // Tested after locking, since close may begin while this thread waits for the mutex.
  if (port->closing.load() || port->closed) {
    Fail(label_, static_cast<uint32_t>(port_.ClosedCode()));
    return;
  }
  ExecuteOnPort(*port);
}

// Call it before anything else can overwrite errno.
void PortBaton::FailErrno(const char* label) {
  Fail(label, static_cast<uint32_t>(errno));
}

void PortBaton::FailWithReason(const char* label, int code, const char* reason) {
  Fail(label, static_cast<uint32_t>(code));
  AppendReason(errorText, reason);
  SetError(errorText);
}

}  // namespace tarnwick
