#include "unix/request.h"

#include <cerrno>
#include <utility>

#include "unix/comm_error_unix.h"
#include "unix/poller.h"

namespace tarnwick {

// The async handle, what its close needs, and the environment's share of the
// request. libuv frees nothing before the close ends, so it outlives the
// request's callback.
struct Request::Slot {
  uv_async_t handle;  // first, so that the handle's address is the slot's
  napi_async_cleanup_hook_handle cleanup = nullptr;
  RequestRef self;
};

void Request::FreeSlot(uv_handle_t* handle) {
  auto* slot = reinterpret_cast<Slot*>(handle);
  // A tearing-down environment waits for this before it lets go of its loop.
  if (slot->cleanup != nullptr) napi_remove_async_cleanup_hook(slot->cleanup);
  delete slot;
}

Request::Request(const Napi::Function& callback, int32_t fd, const char* className,
                 const char* label, Napi::Object keep)
    : AsyncRequest(callback, className, keep), fd(fd), port(fd), label(label) {}

Request::~Request() = default;

Napi::Value Request::Start(Napi::Env env, const RequestRef& request) {
  uv_loop_t* loop = LoopOf(env);
  auto made = std::make_unique<Slot>();
  int status = uv_async_init(loop, &made->handle, OnFinished);
  if (status != 0) {
    ErrorText text;
    FormatCommError("Starting a request (uv_async_init)", static_cast<uint32_t>(-status),
                    text);
    throw Napi::Error::New(env, text);
  }
  Slot* slot = made.release();
  slot->handle.data = slot;
  if (!request->HoldsLoop()) uv_unref(reinterpret_cast<uv_handle_t*>(&slot->handle));
  if (napi_add_async_cleanup_hook(env, OnEnvironmentGone, slot, &slot->cleanup) !=
      napi_ok) {
    Napi::Error error = Napi::Error::New(env);
    slot->cleanup = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(&slot->handle), FreeSlot);
    throw error;
  }
  slot->self = request;
  request->slot_ = slot;
  request->Begin();
  return env.Null();
}

void Request::Finish() {
  std::lock_guard<std::mutex> guard(slotMutex_);
  if (slot_ != nullptr) uv_async_send(&slot_->handle);
}

void Request::Fail(const char* label, int code, const char* reason) {
  Fail(label, code);
  AppendReason(errorText_, reason);
}

void Request::Enqueue(std::deque<RequestRef> OpenPort::*queue) {
  const PortRecord& record = port.record();
  if (record && !record->closing.load()) {
    std::lock_guard<std::mutex> guard(record->mutex);
    if (!record->closed) {
      ((*record).*queue).push_back(shared_from_this());
      Serve(*record);
      return;
    }
  }
  FailUnreachable(label);
  Finish();
}

void Request::Withdraw(std::deque<RequestRef> OpenPort::*queue) {
  const PortRecord& record = port.record();
  if (!record) return;
  std::lock_guard<std::mutex> guard(record->mutex);
  auto& waiting = (*record).*queue;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->get() == this) {
      waiting.erase(it);
      break;
    }
  }
  // Nothing to wait for any more, perhaps.
  if (!record->closed) Serve(*record);
}

void Request::FailUnreachable(const char* label) {
  if (port.record()) {
    Fail(label, port.ClosedCode());
  } else {
    Fail(label, EBADF, "not a port that this addon opened");
  }
}

void Request::OnFinished(uv_async_t* async) {
  auto* slot = static_cast<Slot*>(async->data);
  RequestRef self = std::move(slot->self);
  {
    std::lock_guard<std::mutex> guard(self->slotMutex_);
    self->slot_ = nullptr;
  }
  napi_remove_async_cleanup_hook(slot->cleanup);
  slot->cleanup = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(async), FreeSlot);

  self->CallBack();
  self->ReleaseJavaScript();
}

// The environment goes away (a Worker ends) before the callback: no
// JavaScript runs any more, so there is none.
void Request::OnEnvironmentGone(napi_async_cleanup_hook_handle, void* data) {
  auto* slot = static_cast<Slot*>(data);
  RequestRef self = std::move(slot->self);
  {
    std::lock_guard<std::mutex> guard(self->slotMutex_);
    self->slot_ = nullptr;
  }
  self->Abandon();
  self->ReleaseJavaScript();
  uv_close(reinterpret_cast<uv_handle_t*>(&slot->handle), FreeSlot);
}

}  // namespace tarnwick
