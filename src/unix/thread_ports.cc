// closeWithThread(fd): the port is closed when the calling JavaScript thread
// (the main thread or a Worker) ends, if it is still open then. A Worker's
// fds outlive it: a port left open there would stay open, and locked, for the
// life of the process.
#include <napi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "addon/checks.h"
#include "addon/entries.h"
#include "unix/open_ports.h"

namespace tarnwick {
namespace {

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

  void Add(PortRecord record) {
    // Ports closed since they were added need no close at the end.
    ports_.erase(std::remove_if(ports_.begin(), ports_.end(), IsClosing), ports_.end());
    ports_.push_back(std::move(record));
  }

 private:
  static void CloseAll(Napi::Env, ThreadPorts* ports) {
    for (const PortRecord& port : ports->ports_) {
      if (BeginClose(port)) ClosePort(port);
    }
    delete ports;
  }

  std::vector<PortRecord> ports_;
};

}  // namespace

Napi::Value CloseWithThread(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  PortClaim claim(fd);
  if (claim.record() && !IsClosing(claim.record())) {
    ThreadPorts::Of(info.Env()).Add(claim.record());
  }
  return info.Env().Undefined();
}

}  // namespace tarnwick
