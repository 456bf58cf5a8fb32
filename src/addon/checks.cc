/*
 * Tests a call's arguments and throws at the first misfit, so code after a check can rely on the
 * type. The type test comes before As, which converts nothing: the string "1" fails as a number.
 * An argument left out reads as undefined and fails the same way. The buffer check builds on the
 * object check, the count and fd checks on the number check.
 */
#include "addon/checks.h"

namespace tarnwick {

void ThrowTypeError(Napi::Env env, const char* message) {
  throw Napi::TypeError::New(env, message);
}

Napi::String RequireString(const Napi::CallbackInfo& info, size_t index,
                           const char* message) {
  if (!info[index].IsString()) ThrowTypeError(info.Env(), message);
  return info[index].As<Napi::String>();
}

Napi::Number RequireNumber(const Napi::CallbackInfo& info, size_t index,
                           const char* message) {
  if (!info[index].IsNumber()) ThrowTypeError(info.Env(), message);
  return info[index].As<Napi::Number>();
}

Napi::Function RequireFunction(const Napi::CallbackInfo& info, size_t index,
                               const char* message) {
  if (!info[index].IsFunction()) ThrowTypeError(info.Env(), message);
  return info[index].As<Napi::Function>();
}

Napi::Object RequireObject(const Napi::CallbackInfo& info, size_t index,
                           const char* message) {
  Napi::Value value = info[index];
  // Node-API gives functions a type of their own, hence the second test. A primitive throws here,
  // before ToObject could wrap it.
  if (!value.IsObject() && !value.IsFunction()) ThrowTypeError(info.Env(), message);
  return value.ToObject();
}

Napi::Object RequireBuffer(const Napi::CallbackInfo& info, size_t index,
                           const char* message) {
  Napi::Object object = RequireObject(info, index, message);
  if (!object.IsBuffer()) ThrowTypeError(info.Env(), message);
  return object;
}

void RequireKey(const Napi::CallbackInfo& info, const Napi::Object& options,
                const char* key, const char* message) {
  if (!options.Has(key)) ThrowTypeError(info.Env(), message);
}

// A negative count would make a read store before the buffer, or ask the
// driver for billions of bytes.
int64_t RequireCount(const Napi::CallbackInfo& info, size_t index, const char* message,
                     const char* negative) {
  // The fraction is cut before the sign is tested: -0.5 becomes 0 and passes, -1 throws.
  int64_t value = RequireNumber(info, index, message).ToNumber().Int64Value();
  if (value < 0) ThrowTypeError(info.Env(), negative);
  return value;
}

int32_t RequireFd(const Napi::CallbackInfo& info, size_t index, const char* message) {
  // A fraction is cut, 3.7 to 3, and a negative number passes, unlike in RequireCount.
  return RequireNumber(info, index, message).Int32Value();
}

}  // namespace tarnwick
