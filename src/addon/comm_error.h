// The one formatter of failure texts, shared by every request record and by
// the write and read engines.
#ifndef TARNWICK_ADDON_COMM_ERROR_H_
#define TARNWICK_ADDON_COMM_ERROR_H_

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// Room for a failure text, its NUL included.
constexpr size_t kErrorTextSize = 1088;
using ErrorText = char[kErrorTextSize];

// Writes "<label>: <what the Windows code means>" into `errorText`, cut to
// fit and always NUL-terminated.
void FormatCommError(const char* label, uint32_t code, ErrorText& errorText);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_COMM_ERROR_H_
