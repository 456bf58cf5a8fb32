// Rates that have no Bxxx constant. Linux sets any rate through termios2 and
// BOTHER (custom_baud_linux.cc); a darwin binding would use IOSSIOSPEED.
#ifndef TARNWICK_UNIX_CUSTOM_BAUD_H_
#define TARNWICK_UNIX_CUSTOM_BAUD_H_

#include <cstdint>

namespace tarnwick {

// Each answers 0 or an errno. Only for rates without a constant: some
// emulators (qemu's user mode before 8) lack the termios2 calls.
int SetCustomBaudRate(int fd, int32_t baudRate);
int ReadCustomBaudRate(int fd, int32_t* baudRate);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_CUSTOM_BAUD_H_
