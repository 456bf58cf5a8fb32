// Argument readers shared by the control functions of winsim.node.
#ifndef WINSIM_CONTROL_ARGUMENTS_H_
#define WINSIM_CONTROL_ARGUMENTS_H_

#include <napi.h>

#include <string>

namespace winsim {

// Argument i as UTF-8 text; a test that passes something else has a bug, so
// it throws.
inline std::string Text(const Napi::CallbackInfo& info, size_t i) {
  if (!info[i].IsString()) {
    throw Napi::TypeError::New(info.Env(), "winsim: expected a string argument");
  }
  return info[i].As<Napi::String>().Utf8Value();
}

}  // namespace winsim

#endif  // WINSIM_CONTROL_ARGUMENTS_H_
