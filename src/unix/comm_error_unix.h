// What the POSIX binding adds to the shared failure texts.
#ifndef TARNWICK_UNIX_COMM_ERROR_UNIX_H_
#define TARNWICK_UNIX_COMM_ERROR_UNIX_H_

#include "addon/comm_error.h"

namespace tarnwick {

// Adds ": <reason>" to a text that FormatCommError made, cut to fit.
void AppendReason(ErrorText& errorText, const char* reason);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_COMM_ERROR_UNIX_H_
