#include "addon/baton.h"

namespace tarnwick {

Baton::Baton(const Napi::Function& callback, const char* className)
    : Napi::AsyncWorker(callback, (std::string("node-tarnwick:") + className).c_str()) {}

void Baton::Fail(const char* label, uint32_t code) {
  FormatCommError(label, code, errorText);
  SetError(errorText);
}

void Baton::OnOK() {
  Napi::HandleScope scope(Env());
  Callback().Call(Env().Undefined(), {Env().Null()});
}

bool Baton::CallBack(Napi::Value result) {
  napi_env env = Env();
  napi_value arguments[] = {Env().Null(), result};
  napi_value returned;
  if (napi_call_function(env, Env().Undefined(), Callback().Value(), 2, arguments,
                         &returned) == napi_ok) {
    return true;
  }
  // A call that failed with no exception pending never reached JavaScript
  // (node-addon-api's NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS tells a
  // terminating environment by the same sign). One that left an exception
  // ran the callback, which has the result; a terminate() that stops the
  // callback as it starts looks the same, and is taken the same way.
  bool pending = true;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) return false;
  throw Napi::Error::New(env);
}

}  // namespace tarnwick
