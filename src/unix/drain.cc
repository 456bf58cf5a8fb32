// drain(fd, callback): returns once the driver has sent what it holds. The
// wait has no bound (flow control, a peer that does not read), so it runs on
// a thread of its own rather than on the host's pool, on a duplicate of the
// fd that no close of the port's fd can turn into another file. It asks the
// driver how much is left until nothing is, then lets tcdrain wait for the
// last characters on the wire; close and a Worker's end stop the asking.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "addon/checks.h"
#include "addon/entries.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kDrain = "Draining port (tcdrain)";
constexpr const char* kThread = "Draining port (uv_thread_create)";
constexpr const char* kDup = "Draining port (dup)";

// The drain threads, joined once they have ended: libuv as old as the oldest
// node here cannot detach a thread, and pthread's own detach would tie the
// addon to a newer C library.
std::mutex& ThreadsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<uv_thread_t>& EndedThreads() {
  static auto* ended = new std::vector<uv_thread_t>;
  return *ended;
}

// Joins the threads that have ended (or are in their last instructions),
// then starts one more.
int StartThread(void (*run)(void*), void* data) {
  std::vector<uv_thread_t> ended;
  {
    std::lock_guard<std::mutex> guard(ThreadsLock());
    ended.swap(EndedThreads());
  }
  for (uv_thread_t& thread : ended) uv_thread_join(&thread);
  uv_thread_t thread;
  return uv_thread_create(&thread, run, data);
}

void ThreadEnds() {
  uv_thread_t self = uv_thread_self();
  std::lock_guard<std::mutex> guard(ThreadsLock());
  EndedThreads().push_back(self);
}

class DrainRequest : public Request {
 public:
  DrainRequest(const Napi::Function& callback, int32_t fd)
      : Request(callback, fd, "DrainRequest", kDrain) {}

  ~DrainRequest() override {
    if (own_ >= 0) close(own_);
  }

  void Cancel() override { cancelled_ = true; }

 private:
  void Begin() override {
    const PortRecord& record = port.record();
    if (record && !record->closing.load()) {
      std::lock_guard<std::mutex> guard(record->mutex);
      if (!record->closed) {
        own_ = fcntl(record->fd, F_DUPFD_CLOEXEC, 0);
        if (own_ < 0) {
          Fail(kDup, errno);
          Finish();
          return;
        }
        record->drains.push_back(shared_from_this());
        // The thread holds the request until it ends.
        auto* held = new RequestRef(shared_from_this());
        int failed = StartThread(Run, held);
        if (failed != 0) {
          delete held;
          record->drains.pop_back();
          Fail(kThread, -failed);
          Finish();
        }
        return;
      }
    }
    FailUnreachable(kDrain);
    Finish();
  }

  void Abandon() override {
    cancelled_ = true;
    Withdraw(&OpenPort::drains);
  }

  static void Run(void* data) {
    {
      std::unique_ptr<RequestRef> held(static_cast<RequestRef*>(data));
      static_cast<DrainRequest*>(held->get())->Wait();
    }
    ThreadEnds();
  }

  // Returns 0 or an errno.
  int Drain() {
    for (;;) {
      if (cancelled_) return ECANCELED;
      int queued = 0;
      // A driver that cannot say how much it holds leaves it all to tcdrain.
      if (ioctl(own_, TIOCOUTQ, &queued) != 0 || queued == 0) break;
      // Short enough that a close is not kept waiting.
      timespec pause{0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    while (tcdrain(own_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  void Wait() {
    int code = Drain();
    const PortRecord& record = port.record();
    std::lock_guard<std::mutex> guard(record->mutex);
    // A close or the environment's end has taken the request out, and ended
    // it, already.
    for (auto it = record->drains.begin(); it != record->drains.end(); ++it) {
      if (it->get() == this) {
        record->drains.erase(it);
        if (code != 0) Fail(kDrain, code);
        Finish();
        return;
      }
    }
  }

  int own_ = -1;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

Napi::Value Drain(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  return Request::Start(info.Env(), std::make_shared<DrainRequest>(callback, fd));
}

}  // namespace tarnwick
