// closeWithThread(fd): the port is closed when the calling JavaScript thread
// (the main thread or a Worker) ends, if it is still open then.
//
// A Worker's handles outlive it: a port left open there stays open, and
// locked, for the life of the process. No JavaScript runs when another thread
// calls worker.terminate(), so the close is made here, when the thread's
// environment is torn down, which happens however the thread ends. Only the
// ports named here are closed: an fd is a number that a thread may hand to
// another, so the addon does not close a thread's ports on its own.
#include <napi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "addon/checks.h"
#include "addon/entries.h"
#include "win/fd.h"
#include "win/port/open_ports.h"

namespace tarnwick {
namespace {

struct ThreadPort {
  PortRecord record;
  HANDLE handle;
};

// One list per environment, kept as the addon's data in it; the host frees
// it when the environment is torn down.
class ThreadPorts {
 public:
  static ThreadPorts& Of(Napi::Env env) {
    auto* ports = env.GetInstanceData<ThreadPorts>();
    if (ports == nullptr) {
      ports = new ThreadPorts;
      env.SetInstanceData<ThreadPorts, CloseAll>(ports);
    }
    return *ports;
  }

  void Add(PortRecord record, HANDLE handle) {
    // Ports closed since they were added need no close at the end.
    ports_.erase(
        std::remove_if(ports_.begin(), ports_.end(),
                       [](const ThreadPort& port) { return IsClosing(port.record); }),
        ports_.end());
    ports_.push_back({std::move(record), handle});
  }

 private:
  // On the thread that is ending. A port still open is the handle value its
  // record was made for: the value names another port of ours only after a
  // close. The close waits, as close does, for the calls in flight on it.
  static void CloseAll(Napi::Env, ThreadPorts* ports) {
    for (const ThreadPort& port : ports->ports_) {
      if (BeginClose(port.record)) ClosePort(port.record, port.handle);
    }
    delete ports;
  }

  std::vector<ThreadPort> ports_;
};

}  // namespace

Napi::Value CloseWithThread(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  PortClaim claim(fd);
  // A port this addon did not open, or one closed already, is left alone.
  if (claim.record() && !IsClosing(claim.record())) {
    ThreadPorts::Of(info.Env()).Add(claim.record(), HandleFromFd(fd));
  }
  return info.Env().Undefined();
}

}  // namespace tarnwick
