// winsim.node's view of the modem lines: a port's outputs, break state, event
// mask and escape log, and the inputs of a single port.
#include "lines.h"

#include <string>

#include "arguments.h"
#include "winsim/control_lines.h"

namespace {

namespace control = winsim::control;

// The port name, the first argument of every function here.
std::string Name(const Napi::CallbackInfo& info) { return winsim::Text(info, 0); }

DWORD Bits(const Napi::CallbackInfo& info, size_t i) {
  return static_cast<DWORD>(info[i].ToNumber().Int64Value());
}

// lines(name): {rts, dtr, brk, mask, escapes}, or null.
Napi::Value Lines(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  control::LinesView view;
  if (!control::ViewLines(Name(info), &view)) return env.Null();
  Napi::Object object = Napi::Object::New(env);
  object.Set("rts", view.rts);
  object.Set("dtr", view.dtr);
  object.Set("brk", view.brk);
  object.Set("mask", static_cast<double>(view.mask));
  Napi::Array escapes = Napi::Array::New(env, view.escapes.size());
  for (size_t i = 0; i < view.escapes.size(); ++i) {
    escapes.Set(static_cast<uint32_t>(i), static_cast<double>(view.escapes[i]));
  }
  object.Set("escapes", escapes);
  return object;
}

// setModemStatus(name, MS_ bits): what a single port's inputs show.
Napi::Value SetModemStatus(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(),
                            control::SetModemStatus(Name(info), Bits(info, 1)));
}

// setEventMask(name, mask)
Napi::Value SetEventMask(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), control::SetEventMask(Name(info), Bits(info, 1)));
}

}  // namespace

void RegisterLines(Napi::Env env, Napi::Object exports) {
  exports.Set("lines", Napi::Function::New(env, Lines));
  exports.Set("setModemStatus", Napi::Function::New(env, SetModemStatus));
  exports.Set("setEventMask", Napi::Function::New(env, SetEventMask));
}
