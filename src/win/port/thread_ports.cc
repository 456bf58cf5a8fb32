// closeWithThread(fd) for the ports of this binding (addon/thread_ports.h).
#include "addon/thread_ports.h"

#include <napi.h>

#include <utility>

#include "addon/entries.h"
#include "win/fd.h"
#include "win/port/open_ports.h"

namespace tarnwick {
namespace {

struct ThreadPort {
  using Claim = PortClaim;

  ThreadPort(PortRecord port, int32_t fd)
      : record(std::move(port)), handle(HandleFromFd(fd)) {}
  // A port still open is the handle value its record was made for: the value
  // names another port of ours only after a close.
  void Close() const {
    if (BeginClose(record)) ClosePort(record, handle);
  }

  PortRecord record;
  HANDLE handle;
};

}  // namespace

Napi::Value CloseWithThread(const Napi::CallbackInfo& info) {
  return CloseWithThreadOf<ThreadPort>(info);
}

}  // namespace tarnwick
