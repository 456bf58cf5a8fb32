#include "addon/comm_error.h"

#include <cstdio>

namespace tarnwick {

void FormatCommError(const char* label, uint32_t code, ErrorText& errorText) {
  const char* format = nullptr;
  switch (code) {
    case 2:  // ERROR_FILE_NOT_FOUND
      format = "%s: File not found";
      break;
    case 5:  // ERROR_ACCESS_DENIED
      format = "%s: Access denied";
      break;
    case 6:  // ERROR_INVALID_HANDLE
      format = "%s: Invalid handle";
      break;
    case 87:  // ERROR_INVALID_PARAMETER
      format = "%s: The parameter is incorrect";
      break;
    case 995:  // ERROR_OPERATION_ABORTED
      format = "%s: Operation aborted";
      break;
    default:
      // The code prints as a signed number, so 0xFFFFFFFF reads as -1.
      snprintf(errorText, kErrorTextSize, "%s: Unknown error code %d", label,
               static_cast<int>(static_cast<int32_t>(code)));
      return;
  }
  snprintf(errorText, kErrorTextSize, format, label);
}

}  // namespace tarnwick

namespace tarnwick {

// The text alone carries the code: lib/errors.js reads it back.
void AddErrorCode(napi_env, napi_value, uint32_t) {}

}  // namespace tarnwick
