#include "addon/async_request.h"

#include <cstdio>
#include <string>

namespace tarnwick {
namespace {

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

uv_loop_t* LoopOf(Napi::Env env) {
  uv_loop_t* loop = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_get_uv_event_loop(env, &loop), nullptr);
  return loop;
}

AsyncRequest::AsyncRequest(const Napi::Function& callback, const char* className,
                           Napi::Object keep)
    : callbackRef_(Napi::Persistent(callback)),
      context_(std::make_unique<Napi::AsyncContext>(
          callback.Env(), (std::string("node-tarnwick:") + className).c_str())) {
  if (!keep.IsEmpty()) keepRef_ = Napi::Persistent(keep);
}

AsyncRequest::~AsyncRequest() = default;

void AsyncRequest::Fail(const char* label, uint32_t code) {
  FormatCommError(label, code, errorText_);
  code_ = code;
}

void AsyncRequest::FailWithText(const char* text) {
  snprintf(errorText_, sizeof(errorText_), "%s", text);
  code_ = 0;
}

Napi::Value AsyncRequest::ErrorValue(Napi::Env env) {
  Napi::Error error = Napi::Error::New(env, errorText_);
  AddErrorCode(env, error.Value(), code_);
  return error.Value();
}

IoArguments AsyncRequest::Results(Napi::Env env) {
  if (Failed()) return {ErrorValue(env)};
  return {env.Null()};
}

void AsyncRequest::CallBack() {
  Napi::Env env = callbackRef_.Env();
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

void AsyncRequest::ReleaseJavaScript() {
  callbackRef_.Reset();
  keepRef_.Reset();
  context_.reset();
}

}  // namespace tarnwick
