// The engine of the requests that wait on the port: read, write and drain.
// Each call makes one request, which is bound to the calling environment's
// loop by a libuv async handle; whoever ends it (the poller's thread, a
// drain's thread, close, flush, or the JavaScript thread itself) calls
// Finish once, and the callback follows on that environment's thread.
//
// A request is shared between its environment and whatever holds it pending;
// the last to let go frees it. Its JavaScript references are released on the
// JavaScript thread only: after the callback, or when the environment goes
// away first (a Worker ends), and then there is no callback.
#ifndef TARNWICK_UNIX_REQUEST_H_
#define TARNWICK_UNIX_REQUEST_H_

#include <napi.h>
#include <uv.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "addon/async_request.h"
#include "unix/open_ports.h"

namespace tarnwick {

class Request : public AsyncRequest, public std::enable_shared_from_this<Request> {
 public:
  ~Request() override;

  // Binds the request to the calling environment's loop, then hands it to
  // Begin. A handle that cannot be made throws, with nothing started.
  static Napi::Value Start(Napi::Env env, const RequestRef& request);

  // Once, from any thread: the callback follows on the request's own thread.
  void Finish();
  // Before Finish. `code` is an errno value.
  void Fail(const char* label, int code) {
    AsyncRequest::Fail(label, static_cast<uint32_t>(code));
  }
  void Fail(const char* label, int code, const char* reason);

  // One step of the request's transfer on the port's fd, under the port's
  // lock: 0 when the request has ended (it may have failed), EAGAIN when it
  // waits for the fd to be ready, else the errno that ends it.
  virtual int Transfer(int /*fd*/) { return EINVAL; }
  // Ends what the request's own thread waits on (a drain's).
  virtual void Cancel() {}
  // Whether the request, while pending, keeps its loop alive, as a write or a
  // drain does; a wait that only watches the port does not.
  virtual bool HoldsLoop() const { return true; }

  const int32_t fd;
  const PortClaim port;
  // "<operation> (<function>)", the label of the request's failures.
  const char* const label;

 protected:
  Request(const Napi::Function& callback, int32_t fd, const char* className,
          const char* label, Napi::Object keep = Napi::Object());

  // On the JavaScript thread, once bound: queue on the port, or Finish.
  virtual void Begin() = 0;
  // On the JavaScript thread, when the environment goes away before the
  // callback: take the request out of wherever it waits.
  virtual void Abandon() {}
  // On the JavaScript thread: queues the request on its port and runs the
  // port's queues, or fails it at once when the port cannot be reached.
  void Enqueue(std::deque<RequestRef> OpenPort::*queue);
  // Begin for a transfer of `byteCount` bytes that waits in `queue`: one of
  // none touches nothing and still calls back after the call has returned.
  void BeginTransfer(std::deque<RequestRef> OpenPort::*queue, uint64_t byteCount) {
    if (byteCount == 0) {
      Finish();
      return;
    }
    Enqueue(queue);
  }
  // On the JavaScript thread: takes the request out of one of its port's
  // queues, where it may still wait.
  void Withdraw(std::deque<RequestRef> OpenPort::*queue);
  // Fails with what a call that finds the port closed, or never ours, gets.
  void FailUnreachable(const char* label);

 private:
  struct Slot;
  static void FreeSlot(uv_handle_t* handle);
  static void OnFinished(uv_async_t* async);
  static void OnEnvironmentGone(napi_async_cleanup_hook_handle, void* data);

  std::mutex slotMutex_;
  Slot* slot_ = nullptr;  // under slotMutex_: null once closed
};

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_REQUEST_H_
