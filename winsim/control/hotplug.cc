// winsim.node's view of devices pulled out while open.
#include "hotplug.h"

#include <string>

#include "winsim/control_hotplug.h"

namespace {

// unplug(name, code): the device goes away; its pending and later reads and
// writes fail with `code`.
Napi::Value Unplug(const Napi::CallbackInfo& info) {
  if (!info[0].IsString() || !info[1].IsNumber()) {
    throw Napi::TypeError::New(info.Env(), "winsim: unplug takes a port name and a code");
  }
  std::string name = info[0].As<Napi::String>().Utf8Value();
  auto code = static_cast<DWORD>(info[1].As<Napi::Number>().Int64Value());
  return Napi::Boolean::New(info.Env(), winsim::control::Unplug(name, code));
}

}  // namespace

void RegisterHotplug(Napi::Env env, Napi::Object exports) {
  exports.Set("unplug", Napi::Function::New(env, Unplug));
}
