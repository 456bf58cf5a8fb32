// The bare reference of the benchmarks, a tiny addon built with the addon's
// own flags: round trips that do no port work, the floors of the two designs.
//
//   nothing(callback)  a queued request record whose Execute does nothing
//   thread(callback, join)  a Windows thread per call that does nothing,
//                      woken back through a libuv async handle, as write and
//                      read do; the JavaScript thread waits for the thread to
//                      end before it calls back unless `join` is false
#include <napi.h>
#include <uv.h>

#include <memory>

#include "win/win.h"

namespace {

class NothingBaton : public Napi::AsyncWorker {
 public:
  explicit NothingBaton(const Napi::Function& callback)
      : Napi::AsyncWorker(callback, "bench:NothingBaton") {}

 private:
  void Execute() override {}
  void OnOK() override {
    Napi::HandleScope scope(Env());
    Callback().Call(Env().Undefined(), {Env().Null()});
  }
};

Napi::Value Nothing(const Napi::CallbackInfo& info) {
  if (!info[0].IsFunction()) {
    throw Napi::TypeError::New(info.Env(), "First argument must be a function");
  }
  (new NothingBaton(info[0].As<Napi::Function>()))->Queue();
  return info.Env().Undefined();
}

struct ThreadCall {
  uv_async_t async;  // first, so that the handle's address is the call's
  HANDLE thread = nullptr;
  bool join = true;
  Napi::FunctionReference callback;
  std::unique_ptr<Napi::AsyncContext> context;
};

DWORD WINAPI RunNothing(LPVOID parameter) {
  uv_async_send(static_cast<uv_async_t*>(parameter));
  ExitThread(0);
}

void FreeCall(uv_handle_t* handle) { delete reinterpret_cast<ThreadCall*>(handle); }

void FinishThread(uv_async_t* async) {
  auto* call = reinterpret_cast<ThreadCall*>(async);
  if (call->join) WaitForSingleObject(call->thread, INFINITE);
  CloseHandle(call->thread);
  Napi::Env env = call->callback.Env();
  Napi::HandleScope scope(env);
  call->callback.MakeCallback(env.Global(), {env.Null()}, *call->context);
  uv_close(reinterpret_cast<uv_handle_t*>(async), FreeCall);
}

Napi::Value Thread(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!info[0].IsFunction())
    throw Napi::TypeError::New(env, "First argument must be a function");
  uv_loop_t* loop = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_get_uv_event_loop(env, &loop), Napi::Value());
  auto call = std::make_unique<ThreadCall>();
  call->join = !info[1].IsBoolean() || info[1].As<Napi::Boolean>().Value();
  call->callback = Napi::Persistent(info[0].As<Napi::Function>());
  call->context = std::make_unique<Napi::AsyncContext>(env, "bench:ThreadCall");
  if (uv_async_init(loop, &call->async, FinishThread) != 0) {
    throw Napi::Error::New(env, "uv_async_init failed");
  }
  ThreadCall* started = call.release();
  started->thread = CreateThread(nullptr, 0, RunNothing, &started->async, 0, nullptr);
  if (started->thread == nullptr) {
    // Without a thread the call never comes back; say so and let it go.
    uv_close(reinterpret_cast<uv_handle_t*>(&started->async), FreeCall);
    throw Napi::Error::New(env, "CreateThread failed");
  }
  return env.Null();
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("nothing", Napi::Function::New(env, Nothing));
  exports.Set("thread", Napi::Function::New(env, Thread));
  return exports;
}

}  // namespace

NODE_API_MODULE(bench_bare, Init)
