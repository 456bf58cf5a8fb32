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
#include "addon/checks.h"
#include "unix/open_ports.h"

namespace tarnwick {

class PortBaton : public Baton {
 public:
  // On the JavaScript thread, before the record is queued.
  void ForPort(int32_t value) {
    fd = value;
    port_ = PortClaim(value);
  }

  int32_t fd = -1;

 protected:
  // `label` names the record's first call, under which it fails when the
  // port cannot be reached.
  PortBaton(const Napi::Function& callback, const char* className, const char* label)
      : Baton(callback, className), label_(label) {}

  // The record's calls, with the port's lock held.
  virtual void ExecuteOnPort(OpenPort& port) = 0;

  // Fails with `label` and errno as it is now.
  void FailErrno(const char* label);
  // Fails with `label`, `code` and a sentence on what it means here.
  void FailWithReason(const char* label, int code, const char* reason);

 private:
  void Execute() final;

  const char* label_;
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

#endif  // TARNWICK_UNIX_PORT_BATON_H_
