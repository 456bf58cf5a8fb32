// The one formatter of failure texts, shared by every request record and by
// the data-transfer engines. Each system's binding defines both functions
// (src/win/comm_error.cc, src/unix/comm_error.cc) for its own kind of code.
#ifndef TARNWICK_ADDON_COMM_ERROR_H_
#define TARNWICK_ADDON_COMM_ERROR_H_

#include <js_native_api_types.h>

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Room for a failure text, its NUL included.
constexpr size_t kErrorTextSize = 1088;
using ErrorText = char[kErrorTextSize];

// Writes "<label>: <what the system's code means>" into `errorText`, cut to
// fit and always NUL-terminated.
void FormatCommError(const char* label, uint32_t code, ErrorText& errorText);

// Gives the Error made from such a text what the system says of `code`
// beside the message: nothing on Windows (the package reads the code back
// from the text), `errno` and `code` as Node's fs does on POSIX. Failures
// are left pending in `env` for the caller's call to report.
void AddErrorCode(napi_env env, napi_value error, uint32_t code);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_COMM_ERROR_H_
