// What the write and read engines share: a request record that holds the
// buffer and the callback, a Windows thread per call that works on it with
// overlapped I/O and alertable waits, and the libuv async handle through which
// that thread hands the request back to the JavaScript thread of the
// environment that made it.
//
// The record is filled completely before its thread starts, touched only by
// that thread while it runs, and read again on the JavaScript thread only
// after the thread has ended. The one exception is `abandoned`, set when the
// environment is torn down while the thread still works.
#ifndef TARNWICK_IO_IO_REQUEST_H_
#define TARNWICK_IO_IO_REQUEST_H_

#include <napi.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "addon/comm_error.h"
#include "addon/fd.h"
#include "win/win.h"

namespace tarnwick {

class IoRequest {
 public:
  // `className` names the async resource, "node-tarnwick:" + className;
  // `operation` starts the failure labels of the request's own set-up, for
  // example "Writing to COM port".
  IoRequest(const Napi::Function& callback, const Napi::Object& buffer, int32_t fd,
            const char* className, const char* operation);
  virtual ~IoRequest();

  HANDLE Handle() const { return HandleFromFd(fd); }
  void Fail(const char* label, DWORD code) { FormatCommError(label, code, errorText); }
  bool Failed() const { return errorText[0] != '\0'; }
  Napi::Error ErrorValue(Napi::Env env) const;

  // On the request's thread, right after a ReadFileEx or WriteFileEx that
  // returned `issued` and left `code`. Waits alertably until the request's
  // routine has run and answers whether the call succeeded (no error code).
  // A call that failed but queued its request all the same has that request
  // cancelled first, and its routine is still waited for, so that neither the
  // OVERLAPPED nor the buffer is let go while the driver may still use them.
  bool AwaitRoutine(BOOL issued, DWORD code);
  // First thing in a completion routine.
  void RoutineRan() { routinePending_ = false; }
  // Cancels the request's own I/O, the one on `overlapped`.
  void CancelOwn();
  // The environment is going away: issue nothing more.
  bool Abandoned() const { return abandoned_.load(); }

  // On the JavaScript thread.
  Napi::Env Env() const { return callbackRef_.Env(); }
  void Abandon();
  void JoinThread();
  void CallBack(const std::vector<napi_value>& arguments);

  const int32_t fd;
  OVERLAPPED overlapped{};
  bool finished = false;
  ErrorText errorText = {};

 private:
  friend Napi::Value StartIo(Napi::Env, std::unique_ptr<IoRequest>,
                             LPTHREAD_START_ROUTINE, uv_async_cb);

  const char* operation_;
  HANDLE thread_ = nullptr;
  bool routinePending_ = false;
  std::atomic<bool> abandoned_{false};
  // Strong references, so the buffer's memory stays where the thread reads
  // or writes it however JavaScript drops it, until the callback has run.
  Napi::ObjectReference bufferRef_;
  Napi::FunctionReference callbackRef_;
  Napi::AsyncContext context_;
};

// Binds an async handle to the loop of the calling environment, starts a
// thread running `procedure` with that handle as its parameter, and returns
// null. `finish` runs on the JavaScript thread once the thread has ended.
// With a null `procedure` there is nothing to do on a thread and `finish`
// follows on the next turn of the loop.
//
// A handle that cannot be made throws, with nothing started. A thread that
// cannot be started is reported through the callback, like any failure of
// the port work.
Napi::Value StartIo(Napi::Env env, std::unique_ptr<IoRequest> request,
                    LPTHREAD_START_ROUTINE procedure, uv_async_cb finish);

// The request that a thread procedure was started for.
template <typename Request>
Request* RequestOf(LPVOID parameter) {
  return static_cast<Request*>(static_cast<uv_async_t*>(parameter)->data);
}

// The end of every thread procedure: wakes the JavaScript thread and ends the
// thread. The request must not be touched after this.
[[noreturn]] void EndIoThread(LPVOID parameter);

// The arguments of a request's callback, made on the JavaScript thread.
using IoArguments = std::vector<napi_value>;
using IoResults = IoArguments (*)(Napi::Env env, IoRequest& request);

// The shared body of the async callbacks: joins the thread, closes the async
// handle, calls the callback with `results` as an async resource of its own
// (so that promises settle and process.nextTick runs at once, as after any
// Node.js callback) and releases the request. An exception thrown by the
// callback goes to the host as uncaught, like one thrown by any callback.
void FinishIo(uv_async_t* async, IoResults results);

}  // namespace tarnwick

#endif  // TARNWICK_IO_IO_REQUEST_H_
