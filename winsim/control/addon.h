// What the files of winsim.node share: the readers of a test's arguments, the
// writer of arrays, and the function with which each file adds its own.
#ifndef WINSIM_CONTROL_ADDON_H_
#define WINSIM_CONTROL_ADDON_H_

#include <napi.h>

#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {

// Argument i, which `is` must accept: a test that passes something else has
// a bug, so it throws.
inline Napi::Value Argument(const Napi::CallbackInfo& info, size_t i,
                            bool (Napi::Value::*is)() const, const char* kind) {
  Napi::Value value = info[i];
  if (!(value.*is)()) {
    throw Napi::TypeError::New(
        info.Env(), "winsim: argument " + std::to_string(i + 1) + " must be " + kind);
  }
  return value;
}

inline std::string Text(const Napi::CallbackInfo& info, size_t i) {
  return Argument(info, i, &Napi::Value::IsString, "a string")
      .As<Napi::String>()
      .Utf8Value();
}

inline std::u16string WideText(const Napi::CallbackInfo& info, size_t i) {
  return Argument(info, i, &Napi::Value::IsString, "a string")
      .As<Napi::String>()
      .Utf16Value();
}

// A code, mask or set of bits.
inline DWORD Bits(const Napi::CallbackInfo& info, size_t i) {
  auto number = Argument(info, i, &Napi::Value::IsNumber, "a number").As<Napi::Number>();
  return static_cast<DWORD>(number.Int64Value());
}

// A switch that is on when left out: hold(name) holds, hold(name, false) lets go.
inline bool On(const Napi::CallbackInfo& info, size_t i) {
  return info.Length() <= i || info[i].ToBoolean().Value();
}

inline std::vector<uint8_t> Bytes(const Napi::Value& value, const char* what) {
  if (!value.IsBuffer()) {
    throw Napi::TypeError::New(value.Env(),
                               std::string("winsim: ") + what + " must be a Buffer");
  }
  auto buffer = value.As<Napi::Buffer<uint8_t>>();
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Length());
}

// Argument i as an array, each element taken by `read`.
template <typename Read>
auto List(const Napi::CallbackInfo& info, size_t i, Read read) {
  auto array = Argument(info, i, &Napi::Value::IsArray, "an array").As<Napi::Array>();
  std::vector<decltype(read(array.Get(0u)))> items;
  for (uint32_t k = 0; k < array.Length(); ++k) items.push_back(read(array.Get(k)));
  return items;
}

// A JavaScript array of what `make` gives for each item.
template <typename T, typename Make>
Napi::Array ArrayOf(Napi::Env env, const std::vector<T>& items, Make make) {
  Napi::Array array = Napi::Array::New(env, items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    array.Set(static_cast<uint32_t>(k), make(items[k]));
  }
  return array;
}

template <typename T>
Napi::Array Numbers(Napi::Env env, const std::vector<T>& values) {
  return ArrayOf(env, values, [&](T value) {
    return Napi::Number::New(env, static_cast<double>(value));
  });
}

// Each adds the functions of its file (io.cc, lines.cc, listing.cc).
void RegisterIo(Napi::Env env, Napi::Object exports);
void RegisterLines(Napi::Env env, Napi::Object exports);
void RegisterListing(Napi::Env env, Napi::Object exports);

}  // namespace winsim

#endif  // WINSIM_CONTROL_ADDON_H_
