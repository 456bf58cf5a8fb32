#include "addon/baton.h"

namespace tarnwick {

Baton::Baton(const Napi::Function& callback, const char* className)
    : Napi::AsyncWorker(callback, (std::string("node-tarnwick:") + className).c_str()) {}

void Baton::Fail(const char* label, uint32_t code) {
  FormatCommError(label, code, errorText);
  code_ = code;
  SetError(errorText);
}

void Baton::OnError(const Napi::Error& error) {
  AddErrorCode(Env(), error.Value(), code_);
  Napi::AsyncWorker::OnError(error);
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
  // terminating environment by the same sign).
  bool pending = true;
  if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) return false;
  // The callback ran and threw, or the environment began to stop (a
  // terminate()) while it ran and the engine cut it short, perhaps as it
  // started, before it could take the result. Throwing the exception again
  // tells the two apart: a stopping environment refuses it, as it refuses
  // every call into JavaScript from then on.
  napi_value exception;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok ||
      napi_throw(env, exception) != napi_ok) {
    return false;
  }
  throw Napi::Error::New(env);
}

}  // namespace tarnwick
