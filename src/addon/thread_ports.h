// closeWithThread(fd): the port is closed when the calling JavaScript thread
// (the main thread or a Worker) ends, if it is still open then.
//
// A Worker's fds and handles outlive it: a port left open there stays open,
// and locked, for the life of the process. No JavaScript runs when another
// thread calls worker.terminate(), so the close is made here, when the
// thread's environment is torn down, which happens however the thread ends.
// Only the ports named here are closed: an fd is a number that a thread may
// hand to another, so the addon does not close a thread's ports on its own.
//
// Each system's Port is made as Port(record, fd) and has `record`, its
// PortRecord, and Close(), which closes it unless a close has begun already
// and waits, as close does, for the calls in flight on it. Port::Claim is the
// system's PortClaim, and IsClosing the system's, found by the record's type.
#ifndef TARNWICK_ADDON_THREAD_PORTS_H_
#define TARNWICK_ADDON_THREAD_PORTS_H_

#include <napi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "addon/checks.h"

namespace tarnwick {

// One list per environment, kept as the addon's data in it; the host frees
// it when the environment is torn down.
template <typename Port>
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

  void Add(Port port) {
    // Ports closed since they were added need no close at the end.
    ports_.erase(std::remove_if(ports_.begin(), ports_.end(),
                                [](const Port& held) { return IsClosing(held.record); }),
                 ports_.end());
    ports_.push_back(std::move(port));
  }

 private:
  // On the thread that is ending.
  static void CloseAll(Napi::Env, ThreadPorts* ports) {
    for (const Port& port : ports->ports_) port.Close();
    delete ports;
  }

  std::vector<Port> ports_;
};

template <typename Port>
Napi::Value CloseWithThreadOf(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  typename Port::Claim claim(fd);
  // A port this addon did not open, or one closed already, is left alone.
  if (claim.record() && !IsClosing(claim.record())) {
    ThreadPorts<Port>::Of(info.Env()).Add(Port(claim.record(), fd));
  }
  return info.Env().Undefined();
}

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_THREAD_PORTS_H_
