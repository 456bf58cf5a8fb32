#include "win/io/io_request.h"

#include <cstdio>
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

// Hands an exception that a Node-API call or the callback left to the host,
// which gives it to process.on('uncaughtException') or ends the process.
// Nothing is pending when the environment is going away: there is nobody to
// tell then.
void PassOnException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  napi_value exception;
  if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
    napi_fatal_exception(env, exception);
  }
}

}  // namespace

IoRequest::IoRequest(const Napi::Function& callback, int32_t fd, const char* className,
                     const char* operation, Napi::Object keep)
    : fd_(fd),
      port_(fd),
      operation_(operation),
      callbackRef_(Napi::Persistent(callback)),
      context_(std::make_unique<Napi::AsyncContext>(
          callback.Env(), (std::string("node-tarnwick:") + className).c_str())) {
  if (!keep.IsEmpty()) keepRef_ = Napi::Persistent(keep);
}

IoRequest::~IoRequest() = default;

IoArguments IoRequest::Results(Napi::Env env) {
  if (Failed()) return {ErrorValue(env).Value()};
  return {env.Null()};
}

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

void IoRequest::FailWithText(const char* text) {
  snprintf(errorText_, sizeof(errorText_), "%s", text);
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
  // The calling environment's own loop: the main thread's, or a Worker's.
  uv_loop_t* loop = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_get_uv_event_loop(env, &loop), Napi::Value());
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
  request->CallBack(request->callbackRef_.Env());
}

void IoRequest::CallBack(Napi::Env env) {
  Napi::HandleScope scope(env);
  IoArguments arguments;
  try {
    arguments = Results(env);
  } catch (const Napi::Error& error) {
    // Making the arguments failed: the environment is going away, or memory
    // ran out. There is nothing to call back with.
    if (!error.IsEmpty()) napi_fatal_exception(env, error.Value());
    return;
  }
  // As an async resource of its own, so that promises settle and
  // process.nextTick runs at once, as after any Node.js callback. MakeCallback
  // needs an object for `this`; the global object is what a sloppy-mode
  // callback would see for undefined.
  napi_value global;
  napi_value result;
  if (napi_get_global(env, &global) != napi_ok ||
      napi_make_callback(env, static_cast<napi_async_context>(*context_), global,
                         callbackRef_.Value(), arguments.size(), arguments.data(),
                         &result) != napi_ok) {
    // What the callback threw is pending here, with nothing of ours on the
    // stack to catch it.
    PassOnException(env);
  }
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
  request->callbackRef_.Reset();
  request->keepRef_.Reset();
  request->context_.reset();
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
