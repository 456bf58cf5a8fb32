#include "win/io/io_request.h"

#include <string>

#include "win/cancel_io.h"

namespace tarnwick {
namespace {

// The async handle and what its close needs. It outlives the request when the
// environment is torn down, since libuv frees nothing before the close ends.
struct AsyncSlot {
  uv_async_t handle;  // first, so that the handle's address is the slot's
  napi_async_cleanup_hook_handle cleanup = nullptr;
};

AsyncSlot* SlotOf(uv_async_t* handle) { return reinterpret_cast<AsyncSlot*>(handle); }

void FreeSlot(uv_handle_t* handle) {
  AsyncSlot* slot = reinterpret_cast<AsyncSlot*>(handle);
  // A tearing-down environment waits for this before it lets go of its loop.
  if (slot->cleanup != nullptr) napi_remove_async_cleanup_hook(slot->cleanup);
  delete slot;
}

void CloseSlot(uv_async_t* handle) {
  uv_close(reinterpret_cast<uv_handle_t*>(handle), FreeSlot);
}

std::string Label(const char* operation, const char* function) {
  return std::string(operation) + " (" + function + ")";
}

}  // namespace

IoRequest::IoRequest(const Napi::Function& callback, int32_t fd, const char* className,
                     const char* operation, Napi::Object keep)
    : AsyncRequest(callback, className, keep),
      fd_(fd),
      port_(fd),
      operation_(operation) {}

IoRequest::~IoRequest() = default;

bool IoRequest::AwaitRoutine(BOOL issued, DWORD code) {
  bool failed = code != ERROR_SUCCESS || !issued;
  if (issued) {
    // The routine runs only inside this thread's alertable wait, so setting
    // the flag after the call is in time.
    routinePending_ = true;
    if (failed || Abandoned()) CancelOwn();
    while (routinePending_) SleepEx(INFINITE, TRUE);
  }
  return !failed;
}

void IoRequest::CancelOwn() {
  PortCall held(port_);
  if (!held.Closed()) CancelOwnOnPort();
}

void IoRequest::CancelOwnOnPort() {
  // The result does not matter: a request that has completed meanwhile has
  // its routine queued all the same.
  if (CancelIoExFunction* cancel = FindCancelIoEx()) cancel(Handle(), &overlapped);
}

// Ends the blocking call that the request's thread is about to make, is in,
// or is leaving. A cancel that comes before the thread is inside the call
// finds nothing to cancel, so it is made again, a bounded while, until it
// lands or the thread has left the call.
void IoRequest::CancelBlocking() {
  constexpr int kTries = 100;
  CancelSynchronousIoFunction* cancel = nullptr;
  for (int tries = 0; blocking_.load() && tries < kTries; ++tries) {
    if (cancel == nullptr) cancel = FindCancelSynchronousIo();
    if (cancel == nullptr || cancel(thread_)) return;
    if (GetLastError() != ERROR_NOT_FOUND) return;
    SleepEx(1, FALSE);
  }
}

void IoRequest::JoinThread() {
  if (thread_ == nullptr) return;
  // The thread signals just before it ends, so this wait is short.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

Napi::Value IoRequest::Start(Napi::Env env, std::unique_ptr<IoRequest> request,
                             bool onThread) {
  uv_loop_t* loop = LoopOf(env);
  auto made = std::make_unique<AsyncSlot>();
  int status = uv_async_init(loop, &made->handle, Finish);
  if (status != 0) {
    // libuv answers with a negative code of its own.
    ErrorText text;
    FormatCommError(Label(request->operation_, "uv_async_init").c_str(),
                    static_cast<uint32_t>(status), text);
    throw Napi::Error::New(env, text);
  }
  // From here on the slot is freed by its close.
  AsyncSlot* slot = made.release();
  slot->handle.data = request.get();
  if (napi_add_async_cleanup_hook(env, Abandon, request.get(), &slot->cleanup) !=
      napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    slot->cleanup = nullptr;
    CloseSlot(&slot->handle);
    throw error;
  }

  // The async handle owns the request now; Finish or Abandon frees it.
  IoRequest* owned = request.release();
  owned->async_ = &slot->handle;
  if (onThread) {
    owned->thread_ = CreateThread(nullptr, 0, Run, owned, 0, nullptr);
    if (owned->thread_ == nullptr) {
      DWORD code = GetLastError();
      owned->Fail(Label(owned->operation_, "CreateThread").c_str(), code);
    }
  }
  if (owned->thread_ == nullptr) {
    owned->state_ = kDone;
    uv_async_send(&slot->handle);
  }
  return env.Null();
}

DWORD WINAPI IoRequest::Run(LPVOID parameter) {
  auto* request = static_cast<IoRequest*>(parameter);
  request->Work();
  uv_async_t* async = request->async_;
  if (request->state_.exchange(kDone) == kAbandoned) {
    // Nobody waits for it any more, and its JavaScript side is gone already.
    delete request;
  } else {
    // The request must not be touched after this.
    uv_async_send(async);
  }
  ExitThread(0);
}

void IoRequest::Finish(uv_async_t* async) {
  std::unique_ptr<IoRequest> request(static_cast<IoRequest*>(async->data));
  request->JoinThread();
  AsyncSlot* slot = SlotOf(async);
  napi_remove_async_cleanup_hook(slot->cleanup);
  slot->cleanup = nullptr;
  CloseSlot(async);
  request->CallBack();
}

// The environment goes away (a Worker ends) while the request still works. No
// JavaScript can run any more, so there is no callback. The request's I/O is
// cancelled (its overlapped request, or the call that blocks its thread), its
// JavaScript side released here, and the thread, if it has not finished, frees
// the rest when it does: the environment never waits for it.
void IoRequest::Abandon(napi_async_cleanup_hook_handle, void* parameter) {
  auto* request = static_cast<IoRequest*>(parameter);
  // The thread looks at the flag after each request it issues, and this
  // cancels the one it may have issued just before; one of the two sees the
  // other.
  request->abandoned_ = true;
  if (request->thread_ != nullptr) {
    request->CancelOwn();
    request->CancelBlocking();
  }
  request->ReleaseJavaScript();
  uv_async_t* async = request->async_;
  HANDLE thread = request->thread_;
  request->thread_ = nullptr;
  if (request->state_.exchange(kAbandoned) == kDone) {
    // The thread is past its work and about to signal: let it, then free.
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    delete request;
  } else if (thread != nullptr) {
    CloseHandle(thread);
  }
  CloseSlot(async);
}

}  // namespace tarnwick
