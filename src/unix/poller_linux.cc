// The poller on Linux: one epoll set and one thread for every port of the
// process, started at the first wait. A darwin binding would put kqueue here.
#include <sys/epoll.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

class Poller {
 public:
  static Poller& Get() {
    // Lives as long as the process, as its thread does.
    static Poller* poller = new Poller;
    return *poller;
  }

  int Watch(OpenPort& port, uint32_t events) {
    if (epoll_ < 0) return startError_;
    epoll_event event{};
    event.events = events;
    event.data.u64 = port.id;
    if (!port.registered) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        ports_[port.id] = port.weak_from_this();
      }
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, port.fd, &event) != 0)
        return Forget(port, errno);
      port.registered = true;
    } else if (events != port.watched &&
               epoll_ctl(epoll_, EPOLL_CTL_MOD, port.fd, &event) != 0) {
      return errno;
    }
    port.watched = events;
    return 0;
  }

  void Unwatch(OpenPort& port) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, port.fd, nullptr);
    port.registered = false;
    port.watched = 0;
    Forget(port, 0);
  }

 private:
  Poller() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
      startError_ = errno;
      return;
    }
    // libuv's thread, as node's own: it links against no newer C library than
    // node does.
    uv_thread_t thread;
    int failed = uv_thread_create(&thread, Run, this);
    if (failed != 0) {
      startError_ = -failed;
      close(epoll_);
      epoll_ = -1;
    }
  }

  int Forget(OpenPort& port, int code) {
    std::lock_guard<std::mutex> guard(mutex_);
    ports_.erase(port.id);
    return code;
  }

  static void Run(void* data) { static_cast<Poller*>(data)->Loop(); }

  void Loop() {
    epoll_event events[64];
    for (;;) {
      int count = epoll_wait(epoll_, events, 64, -1);
      for (int i = 0; i < count; ++i) Ready(events[i]);
    }
  }

  void Ready(const epoll_event& event) {
    PortRecord port;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = ports_.find(event.data.u64);
      if (it != ports_.end()) port = it->second.lock();
    }
    if (!port) return;
    std::lock_guard<std::mutex> guard(port->mutex);
    // Unwatched meanwhile: the event is of a watch that has ended.
    if (port->closed || !port->registered) return;
    Serve(*port);
    if ((event.events & (EPOLLHUP | EPOLLERR)) != 0 && port->registered) {
      // Still watched after a hang-up: nothing pending moved, and nothing will.
      port->gone = true;
      Serve(*port);
    }
  }

  int epoll_ = -1;
  int startError_ = 0;
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::weak_ptr<OpenPort>> ports_;
};

}  // namespace

int WatchFd(OpenPort& port, bool readable, bool writable) {
  uint32_t events =
      (readable ? uint32_t{EPOLLIN} : 0u) | (writable ? uint32_t{EPOLLOUT} : 0u);
  return Poller::Get().Watch(port, events);
}

void UnwatchFd(OpenPort& port) { Poller::Get().Unwatch(port); }

}  // namespace tarnwick
