#include "unix/baud.h"

#include <cerrno>

#include "unix/custom_baud.h"
#include "unix/line_settings_unix.h"

namespace tarnwick {

int ApplySettings(int fd, const termios& settings, int32_t baudRate, const char** call) {
  *call = "tcsetattr";
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  if (SpeedOf(baudRate) != B0) return 0;
  *call = "TCSETS2";
  return SetCustomBaudRate(fd, baudRate);
}

int ReadBaudRate(int fd, int32_t* baudRate, const char** call) {
  termios settings{};
  *call = "tcgetattr";
  if (tcgetattr(fd, &settings) != 0) return errno;
  int32_t rate = RateOf(cfgetospeed(&settings));
  if (rate >= 0) {
    *baudRate = rate;
    return 0;
  }
  *call = "TCGETS2";
  return ReadCustomBaudRate(fd, baudRate);
}

}  // namespace tarnwick
