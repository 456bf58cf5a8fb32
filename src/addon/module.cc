// The module entry: the host calls it once and gets the eleven functions, in
// a fixed order and without names, and a few more that are not enumerated.
#include <napi.h>

#include "addon/entries.h"

namespace tarnwick {
namespace {

struct Entry {
  const char* property;
  Napi::Function::Callback function;
};

constexpr Entry kEntries[] = {
    {"set", Set},     {"get", Get},       {"getBaudRate", GetBaudRate},
    {"open", Open},   {"update", Update}, {"close", Close},
    {"flush", Flush}, {"drain", Drain},   {"write", Write},
    {"read", Read},   {"list", List},
};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  for (const Entry& entry : kEntries) {
    exports.Set(entry.property, Napi::Function::New(env, entry.function));
  }
  // Kept out of the enumerable eleven, which are the addon's interface to
  // any library built on it; the package's Port uses them.
  exports.DefineProperties({
      Napi::PropertyDescriptor::Value(
          "closeWithThread", Napi::Function::New(env, CloseWithThread), napi_default),
      Napi::PropertyDescriptor::Value("updateLineSettings",
                                      Napi::Function::New(env, UpdateLineSettings),
                                      napi_default),
  });
#ifdef TARNWICK_WAIT_LINES
  exports.DefineProperty(Napi::PropertyDescriptor::Value(
      "waitLines", Napi::Function::New(env, WaitLines), napi_default));
#endif
  return exports;
}

}  // namespace
}  // namespace tarnwick

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env,
                                                                 napi_value exports) {
  return Napi::RegisterModule(env, exports, tarnwick::Init);
}
