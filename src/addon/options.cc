/*
 * Fetches one property and coerces it; an exception from a getter or a conversion passes to the
 * caller.
 */
#include "addon/options.h"

namespace tarnwick {

int32_t ReadIntOption(const Napi::Object& options, const char* key) {
  int64_t value = options.Get(key).ToNumber().Int64Value();
  // Keeps the low 32 bits: 4294967295 becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool ReadBoolOption(const Napi::Object& options, const char* key) {
  return options.Get(key).ToBoolean().Value();
}

std::string ReadStringOption(const Napi::Object& options, const char* key) {
  return options.Get(key).ToString().Utf8Value();
}

}  // namespace tarnwick
