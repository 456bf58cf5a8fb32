// winsim.node's view of the modem lines: a port's outputs, break state, event
// mask and escape log, and the inputs of a single port.
#include <string>

#include "addon.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// lines(name): {rts, dtr, brk, mask, escapes}, or null.
Napi::Value Lines(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  control::LinesView view;
  if (!control::ViewLines(Text(info, 0), &view)) return env.Null();
  Napi::Object object = Napi::Object::New(env);
  object.Set("rts", view.rts);
  object.Set("dtr", view.dtr);
  object.Set("brk", view.brk);
  object.Set("mask", static_cast<double>(view.mask));
  object.Set("escapes", Numbers(env, view.escapes));
  return object;
}

// setModemStatus(name, MS_ bits): what a single port's inputs show.
Napi::Value SetModemStatus(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(),
                            control::SetModemStatus(Text(info, 0), Bits(info, 1)));
}

// setEventMask(name, mask)
Napi::Value SetEventMask(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(),
                            control::SetEventMask(Text(info, 0), Bits(info, 1)));
}

}  // namespace

void RegisterLines(Napi::Env env, Napi::Object exports) {
  exports.Set("lines", Napi::Function::New(env, Lines));
  exports.Set("setModemStatus", Napi::Function::New(env, SetModemStatus));
  exports.Set("setEventMask", Napi::Function::New(env, SetEventMask));
}

}  // namespace winsim
