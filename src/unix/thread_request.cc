#include "unix/thread_request.h"

#include <fcntl.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The request threads, joined once they have ended: libuv as old as the
// oldest node here cannot detach a thread, and pthread's own detach would tie
// the addon to a newer C library.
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

}  // namespace

ThreadRequest::ThreadRequest(const Napi::Function& callback, int32_t fd,
                             const char* className, const char* operation,
                             const char* label, std::deque<RequestRef> OpenPort::*queue)
    : Request(callback, fd, className, label),
      failedCall(label),
      operation_(operation),
      queue_(queue) {}

ThreadRequest::~ThreadRequest() {
  if (own_ >= 0) close(own_);
}

void ThreadRequest::Begin() {
  const PortRecord& record = port.record();
  if (record && !record->closing.load()) {
    std::lock_guard<std::mutex> guard(record->mutex);
    if (!record->closed) {
      own_ = fcntl(record->fd, F_DUPFD_CLOEXEC, 0);
      if (own_ < 0) {
        Fail((std::string(operation_) + " (dup)").c_str(), errno);
        Finish();
        return;
      }
      auto& waiting = (*record).*queue_;
      waiting.push_back(shared_from_this());
      // The thread holds the request until it ends.
      auto* held = new RequestRef(shared_from_this());
      int failed = StartThread(Run, held);
      if (failed != 0) {
        delete held;
        waiting.pop_back();
        Fail((std::string(operation_) + " (uv_thread_create)").c_str(), -failed);
        Finish();
      }
      return;
    }
  }
  FailUnreachable(label);
  Finish();
}

void ThreadRequest::Abandon() {
  Cancel();
  Withdraw(queue_);
}

void ThreadRequest::Run(void* data) {
  {
    std::unique_ptr<RequestRef> held(static_cast<RequestRef*>(data));
    auto* request = static_cast<ThreadRequest*>(held->get());
    request->Ended(request->Wait(request->own_));
  }
  ThreadEnds();
}

void ThreadRequest::Ended(int code) {
  const PortRecord& record = port.record();
  std::lock_guard<std::mutex> guard(record->mutex);
  // A close or the environment's end has taken the request out, and ended
  // it, already.
  auto& waiting = (*record).*queue_;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->get() == this) {
      waiting.erase(it);
      if (code != 0) Fail(failedCall, code);
      Finish();
      return;
    }
  }
}

}  // namespace tarnwick
