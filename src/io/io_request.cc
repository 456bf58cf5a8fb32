#include "io/io_request.h"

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

AsyncSlot* SlotOf(uv_handle_t* handle) { return reinterpret_cast<AsyncSlot*>(handle); }

void FreeSlot(uv_handle_t* handle) {
  AsyncSlot* slot = SlotOf(handle);
  // A tearing-down environment waits for this before it lets go of its loop.
  if (slot->cleanup != nullptr) napi_remove_async_cleanup_hook(slot->cleanup);
  delete slot;
}

void CloseSlot(AsyncSlot* slot) {
  uv_close(reinterpret_cast<uv_handle_t*>(&slot->handle), FreeSlot);
}

// The environment goes away (a Worker ends) while the request still works. No
// JavaScript can run any more, so there is no callback; the thread's I/O is
// cancelled and the thread joined before the request and the handle go.
void AbandonIo(napi_async_cleanup_hook_handle, void* argument) {
  auto* slot = static_cast<AsyncSlot*>(argument);
  std::unique_ptr<IoRequest> request(static_cast<IoRequest*>(slot->handle.data));
  request->Abandon();
  request.reset();
  CloseSlot(slot);
}

std::string Label(const char* operation, const char* function) {
  return std::string(operation) + " (" + function + ")";
}

}  // namespace

IoRequest::IoRequest(const Napi::Function& callback, const Napi::Object& buffer,
                     int32_t fd, const char* className, const char* operation)
    : fd(fd),
      operation_(operation),
      bufferRef_(Napi::Persistent(buffer)),
      callbackRef_(Napi::Persistent(callback)),
      context_(callback.Env(), (std::string("node-tarnwick:") + className).c_str()) {}

IoRequest::~IoRequest() = default;

Napi::Error IoRequest::ErrorValue(Napi::Env env) const {
  return Napi::Error::New(env, errorText);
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

void IoRequest::CancelOwn() {
  // The result does not matter: a request that has completed meanwhile has
  // its routine queued all the same.
  if (CancelIoExFunction* cancel = FindCancelIoEx()) cancel(Handle(), &overlapped);
}

void IoRequest::Abandon() {
  // The thread looks at the flag after each request it issues, and this
  // cancels the one it may have issued just before; one of the two sees the
  // other.
  abandoned_ = true;
  if (thread_ == nullptr) return;
  CancelOwn();
  JoinThread();
}

void IoRequest::JoinThread() {
  if (thread_ == nullptr) return;
  // The thread signals just before it ends, so this wait is short.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

void IoRequest::CallBack(const std::vector<napi_value>& arguments) {
  // MakeCallback needs an object for `this`; the global object is what a
  // sloppy-mode callback would see for undefined.
  callbackRef_.MakeCallback(Env().Global(), arguments, context_);
}

Napi::Value StartIo(Napi::Env env, std::unique_ptr<IoRequest> request,
                    LPTHREAD_START_ROUTINE procedure, uv_async_cb finish) {
  // The calling environment's own loop: the main thread's, or a Worker's.
  uv_loop_t* loop = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_get_uv_event_loop(env, &loop), Napi::Value());
  auto made = std::make_unique<AsyncSlot>();
  int status = uv_async_init(loop, &made->handle, finish);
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
  if (napi_add_async_cleanup_hook(env, AbandonIo, slot, &slot->cleanup) != napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    slot->cleanup = nullptr;
    CloseSlot(slot);
    throw error;
  }

  // The async handle owns the request now; FinishIo or AbandonIo frees it.
  IoRequest* owned = request.release();
  if (procedure != nullptr) {
    owned->thread_ = CreateThread(nullptr, 0, procedure, &slot->handle, 0, nullptr);
    if (owned->thread_ == nullptr) {
      DWORD code = GetLastError();
      owned->Fail(Label(owned->operation_, "CreateThread").c_str(), code);
    }
  }
  if (owned->thread_ == nullptr) uv_async_send(&slot->handle);
  return env.Null();
}

void EndIoThread(LPVOID parameter) {
  uv_async_send(static_cast<uv_async_t*>(parameter));
  ExitThread(0);
}

void FinishIo(uv_async_t* async, IoResults results) {
  AsyncSlot* slot = SlotOf(reinterpret_cast<uv_handle_t*>(async));
  std::unique_ptr<IoRequest> request(static_cast<IoRequest*>(async->data));
  Napi::Env env = request->Env();
  request->JoinThread();
  napi_remove_async_cleanup_hook(slot->cleanup);
  slot->cleanup = nullptr;
  CloseSlot(slot);

  Napi::HandleScope scope(env);
  try {
    request->CallBack(results(env, *request));
  } catch (const Napi::Error& error) {
    // Nothing of ours is on the stack to catch it: hand it to the host, which
    // gives it to process.on('uncaughtException') or ends the process.
    napi_fatal_exception(env, error.Value());
  }
}

}  // namespace tarnwick
