// The engine of the requests that wait on threads of their own: write, read
// and drain. Each call makes one request, starts a Windows thread that does
// the request's work with overlapped I/O and alertable waits (or a call that
// blocks), and wakes the JavaScript thread of the environment that made it
// through a libuv async handle; there the thread is joined, the callback
// called and the request freed.
//
// The request is filled completely before its thread starts, touched only by
// that thread while it runs, and read again on the JavaScript thread only
// after the thread has ended. What they share beyond that is atomic: the
// thread's end, and the environment going away while the thread still works.
#ifndef TARNWICK_IO_IO_REQUEST_H_
#define TARNWICK_IO_IO_REQUEST_H_

#include <napi.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "addon/async_request.h"
#include "win/fd.h"
#include "win/port/open_ports.h"
#include "win/win.h"

namespace tarnwick {

class IoRequest : public AsyncRequest {
 public:
  ~IoRequest() override;

  // Binds an async handle to the calling environment's loop and starts the
  // request's thread; without `onThread` there is nothing to do there and
  // the callback follows on a later turn of the loop. Returns null.
  //
  // A handle that cannot be made throws, with nothing started. A thread that
  // cannot be started is reported through the callback, like any failure of
  // the port work.
  static Napi::Value Start(Napi::Env env, std::unique_ptr<IoRequest> request,
                           bool onThread = true);

  // For the completion routines, which Windows runs on the request's thread.
  HANDLE Handle() const { return HandleFromFd(fd_); }
  // First thing in a completion routine.
  void RoutineRan() { routinePending_ = false; }
  // Makes `call`, a Windows call on the port (or a run of them), unless close
  // has begun on the port; the request then fails with `label`, as aborted
  // (or, when the close came before the request, as on an invalid handle).
  // Answers whether the call was made.
  template <typename Call>
  bool OnPort(const char* label, Call call) {
    PortCall held(port_);
    if (held.Closed()) {
      Fail(label, port_.ClosedCode());
      return false;
    }
    call();
    return true;
  }

  OVERLAPPED overlapped{};
  bool finished = false;

 protected:
  // `className` names the async resource, "node-tarnwick:" + className;
  // `operation` starts the failure labels of the request's own set-up, for
  // example "Writing to COM port". `keep`, when given, is held strongly until
  // the callback has run.
  IoRequest(const Napi::Function& callback, int32_t fd, const char* className,
            const char* operation, Napi::Object keep = Napi::Object());

  // The request's work, on its own thread.
  virtual void Work() = 0;

  // On the request's thread, right after a ReadFileEx or WriteFileEx that
  // returned `issued` and left `code`. Waits alertably until the request's
  // routine has run and answers whether the call succeeded (no error code).
  // A call that failed but queued its request all the same has that request
  // cancelled first, and its routine is still waited for, so that neither the
  // OVERLAPPED nor the memory is let go while the driver may still use them.
  bool AwaitRoutine(BOOL issued, DWORD code);
  // As OnPort, for a call that blocks the thread until it ends (a drain's
  // FlushFileBuffers), and unless the environment has gone away. No
  // OVERLAPPED names such a call: the environment going away ends it with
  // CancelSynchronousIo on the request's thread.
  template <typename Call>
  bool BlockingOnPort(const char* label, Call call) {
    // Set before the look at the flag, as Abandon sets the flag before it
    // looks at this: one of the two sees the other.
    blocking_ = true;
    bool made = !Abandoned() && OnPort(label, call);
    blocking_ = false;
    return made;
  }
  // Cancels the request's own I/O, the one on `overlapped`, unless close has
  // begun, which cancels it anyway.
  void CancelOwn();
  // The same, from inside OnPort.
  void CancelOwnOnPort();
  // The environment has gone away: issue nothing more.
  bool Abandoned() const { return abandoned_.load(); }

 private:
  enum State { kWorking, kDone, kAbandoned };

  static DWORD WINAPI Run(LPVOID parameter);
  static void Finish(uv_async_t* async);
  static void Abandon(napi_async_cleanup_hook_handle hook, void* parameter);
  void JoinThread();
  void CancelBlocking();

  const int32_t fd_;
  const PortClaim port_;
  const char* operation_;
  bool routinePending_ = false;
  HANDLE thread_ = nullptr;
  uv_async_t* async_ = nullptr;
  std::atomic<bool> abandoned_{false};
  // The thread is in BlockingOnPort.
  std::atomic<bool> blocking_{false};
  // Who frees the request: the JavaScript thread once the thread is done, or
  // the thread itself when the environment went away first.
  std::atomic<State> state_{kWorking};
};

}  // namespace tarnwick

#endif  // TARNWICK_IO_IO_REQUEST_H_
