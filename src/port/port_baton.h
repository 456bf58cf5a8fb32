// The base of the records that act on a port open answered. JavaScript names
// the port by its fd; the record turns it back into the handle for Windows.
#ifndef TARNWICK_PORT_PORT_BATON_H_
#define TARNWICK_PORT_PORT_BATON_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/fd.h"
#include "win/win.h"

namespace tarnwick {

class PortBaton : public Baton {
 public:
  // 0 until the entry stores the argument.
  int32_t fd = 0;

 protected:
  PortBaton(const Napi::Function& callback, const char* className)
      : Baton(callback, className) {}

  // Nothing checks that the fd still names an open port: Windows answers a
  // stale one with ERROR_INVALID_HANDLE, which the record reports.
  HANDLE Handle() const { return HandleFromFd(fd); }
};

// The entry of a function called as fn(fd, callback): checks both, then
// queues a Record for the fd.
template <typename Record>
Napi::Value QueueForFd(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto baton = std::make_unique<Record>(callback);
  baton->fd = fd;
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick

#endif  // TARNWICK_PORT_PORT_BATON_H_
