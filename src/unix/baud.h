// Setting and reading a port's rate, standard or not, with its lock held.
#ifndef TARNWICK_UNIX_BAUD_H_
#define TARNWICK_UNIX_BAUD_H_

#include <termios.h>

#include <cstdint>

namespace tarnwick {

// Applies `settings` (built by BuildTermios for `baudRate`), then the rate
// itself where it has no constant. Answers 0 or an errno; `call` names the
// call that failed.
int ApplySettings(int fd, const termios& settings, int32_t baudRate, const char** call);

// The rate the driver holds. Answers 0 or an errno.
int ReadBaudRate(int fd, int32_t* baudRate, const char** call);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_BAUD_H_
