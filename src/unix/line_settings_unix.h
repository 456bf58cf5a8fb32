// The termios of open's options, built apart from any port so that every
// setting can be checked (a pty, the only port of the tests, holds only some).
#ifndef TARNWICK_UNIX_LINE_SETTINGS_UNIX_H_
#define TARNWICK_UNIX_LINE_SETTINGS_UNIX_H_

#include <termios.h>

#include <cstdint>

#include "addon/line_settings.h"

namespace tarnwick {

// The Bxxx constant of a rate, or B0 when the rate has none.
speed_t SpeedOf(int32_t baudRate);
// The rate of a Bxxx constant, or -1 for one that names no rate (BOTHER).
int32_t RateOf(speed_t speed);

// Sets both ways the rate's Bxxx constant, or B38400 for a rate that has
// none (the caller sets that rate apart).
void SetSpeed(termios* settings, int32_t baudRate);

// Changes `settings` (as the port holds them) to raw mode, the options and
// `hupcl`, with the rate's Bxxx constant, or B38400 for a rate that has none (the
// caller sets that rate apart). Answers 0, or EINVAL with `why` set when the
// options ask for what no port here does.
// rtsMode has no termios flag to go to.
int BuildTermios(const LineOptions& options, bool hupcl, termios* settings,
                 const char** why);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_LINE_SETTINGS_UNIX_H_
