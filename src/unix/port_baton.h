// The base of the queued records that act on a port open answered: they run
// on the host's pool, and make their calls on the fd under the port's lock,
// unless close has begun on it.
#ifndef TARNWICK_UNIX_PORT_BATON_H_
#define TARNWICK_UNIX_PORT_BATON_H_

#include <napi.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "addon/baton.h"
#include "addon/queue_entries.h"
#include "unix/open_ports.h"

namespace tarnwick {

class PortBaton : public ClaimingBaton<PortClaim, -1> {
 protected:
  // `label` names the record's first call, under which it fails when the
  // port cannot be reached.
  PortBaton(const Napi::Function& callback, const char* className, const char* label)
      : ClaimingBaton(callback, className), label_(label) {}

  // The record's calls, with the port's lock held.
  virtual void ExecuteOnPort(OpenPort& port) = 0;

  // Fails with `label` and errno as it is now.
  void FailErrno(const char* label);
  // Fails with `label`, `code` and a sentence on what it means here.
  void FailWithReason(const char* label, int code, const char* reason);

 private:
  void Execute() final;

  const char* label_;
};

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_PORT_BATON_H_
