#include "unix/baud.h"

#include <cerrno>
#include <cstring>

#include "unix/custom_baud.h"
#include "unix/line_settings_unix.h"

namespace tarnwick {
namespace {

// What a device may not have: a pty keeps 8 data bits and no parity.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR;

// Whether the port holds everything of `wanted` but the framing bits.
bool HoldsAllButFraming(int fd, const termios& wanted) {
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag &&
         now.c_lflag == wanted.c_lflag &&
         (now.c_cflag & ~kFraming) == (wanted.c_cflag & ~kFraming) &&
         std::memcmp(now.c_cc, wanted.c_cc, sizeof(now.c_cc)) == 0 &&
         cfgetispeed(&now) == cfgetispeed(&wanted) &&
         cfgetospeed(&now) == cfgetospeed(&wanted);
}

}  // namespace

int ApplySettings(int fd, const termios& settings, int32_t baudRate, const char** call) {
  *call = "tcsetattr";
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    int code = errno;
    // The kernel takes a request that changes something the device keeps,
    // dropping the framing it lacks, and refuses one that changes only that
    // framing: the same open would succeed or fail by what the last one left.
    // It is taken both times.
    if (code != EINVAL || !HoldsAllButFraming(fd, settings)) return code;
  }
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
