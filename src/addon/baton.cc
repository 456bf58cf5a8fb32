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

void Baton::CallBack(Napi::Value result) {
  Callback().Call(Env().Undefined(), {Env().Null(), result});
}

}  // namespace tarnwick
