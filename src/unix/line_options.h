// The line settings of open's and updateLineSettings' options object.
#ifndef TARNWICK_UNIX_LINE_OPTIONS_H_
#define TARNWICK_UNIX_LINE_OPTIONS_H_

#include <napi.h>

#include "unix/line_settings_unix.h"

namespace tarnwick {

// Every line setting but hupcl, converted as the raw open converts them.
LineOptions ReadLineOptions(const Napi::Object& options);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_LINE_OPTIONS_H_
