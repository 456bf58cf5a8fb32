// closeWithThread(fd) for the ports of this binding (addon/thread_ports.h).
#include "addon/thread_ports.h"

#include <napi.h>

#include <utility>

#include "addon/entries.h"
#include "unix/open_ports.h"

namespace tarnwick {
namespace {

struct ThreadPort {
  using Claim = PortClaim;

  ThreadPort(PortRecord port, int32_t) : record(std::move(port)) {}
  void Close() const {
    if (BeginClose(record)) ClosePort(record);
  }

  PortRecord record;
};

}  // namespace

Napi::Value CloseWithThread(const Napi::CallbackInfo& info) {
  return CloseWithThreadOf<ThreadPort>(info);
}

}  // namespace tarnwick
