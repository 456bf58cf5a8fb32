#include "list/set_text_property.h"

#include <string>

namespace tarnwick {

void SetTextProperty(Napi::Object object, const char* key, const WideText& text) {
  Napi::Env env = object.Env();
  Napi::Value value = env.Undefined();
  if (!text.empty()) {
    // By way of UTF-8, so that a lone surrogate from the registry becomes
    // U+FFFD and the string is always well formed.
    const auto* units = reinterpret_cast<const char16_t*>(text.data());
    std::string utf8 = Napi::String::New(env, units, text.size()).Utf8Value();
    value = Napi::String::New(env, utf8);
  }
  object.Set(Napi::String::New(env, key), value);
}

}  // namespace tarnwick
