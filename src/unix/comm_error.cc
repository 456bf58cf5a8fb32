// Failure texts and codes of the POSIX binding: the code is an errno value,
// shown as the C library words it and given to JavaScript as Node's fs
// gives it (a negative `errno` and its name as `code`).
#include <node_api.h>
#include <uv.h>

#include <cstdio>
#include <cstring>

#include "unix/comm_error_unix.h"

namespace tarnwick {

void FormatCommError(const char* label, uint32_t code, ErrorText& errorText) {
  char words[256];
  // The GNU strerror_r answers a pointer, to `words` or to a static text.
  const char* text = strerror_r(static_cast<int>(code), words, sizeof(words));
  snprintf(errorText, kErrorTextSize, "%s: %s", label, text);
}

void AddErrorCode(napi_env env, napi_value error, uint32_t code) {
  if (code == 0) return;
  int negative = -static_cast<int>(code);
  char name[64];
  uv_err_name_r(negative, name, sizeof(name));
  napi_value errnoValue;
  napi_value codeValue;
  if (napi_create_int32(env, negative, &errnoValue) != napi_ok ||
      napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &codeValue) != napi_ok) {
    return;
  }
  napi_set_named_property(env, error, "errno", errnoValue);
  napi_set_named_property(env, error, "code", codeValue);
}

void AppendReason(ErrorText& errorText, const char* reason) {
  size_t used = strlen(errorText);
  snprintf(errorText + used, kErrorTextSize - used, ": %s", reason);
}

}  // namespace tarnwick
