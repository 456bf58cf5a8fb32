// termios2 comes from the kernel's headers, which clash with the C library's
// <termios.h>: this file includes only them.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "unix/custom_baud.h"

namespace tarnwick {

int SetCustomBaudRate(int fd, int32_t baudRate) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baudRate);
  settings.c_ospeed = static_cast<speed_t>(baudRate);
  if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

int ReadCustomBaudRate(int fd, int32_t* baudRate) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  *baudRate = static_cast<int32_t>(settings.c_ospeed);
  return 0;
}

}  // namespace tarnwick
