/*
 * Turns line options into a termios and maps baud rates to Bxxx constants and back. BuildTermios
 * refuses impossible options, lays the rest over raw mode and ends with SetSpeed, which finds the
 * constant through SpeedOf. Nothing here touches a port or keeps state: the caller reads the
 * settings beforehand and applies them afterwards.
 */
#include "unix/line_settings_unix.h"

#include <cerrno>

namespace tarnwick {
namespace {

struct Speed {
  int32_t rate;
  speed_t speed;
};

// B460800 stands for the whole upper group: where it is undefined, 921600 has no entry and SpeedOf
// answers B0.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

// The default stands for 8 alone, since BuildTermios has already refused everything outside 5 to
// 8.
tcflag_t DataBitsFlag(int32_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

tcflag_t ParityFlags(ParityKind parity) {
  switch (parity) {
    case ParityKind::kEven:
      return PARENB;
    case ParityKind::kOdd:
      return PARENB | PARODD;
    // Mark and space are the parity bit held at 1 or 0: "stick" parity.
    case ParityKind::kMark:
      return PARENB | CMSPAR | PARODD;
    case ParityKind::kSpace:
      return PARENB | CMSPAR;
    case ParityKind::kNone:
      break;
  }
  return 0;
}

}  // namespace

speed_t SpeedOf(int32_t baudRate) {
  for (const Speed& s : kSpeeds) {
    if (s.rate == baudRate) return s.speed;
  }
  return B0;
}

int32_t RateOf(speed_t speed) {
  for (const Speed& s : kSpeeds) {
    if (s.speed == speed) return s.rate;
  }
  return speed == B0 ? 0 : -1;
}

void SetSpeed(termios* settings, int32_t baudRate) {
  speed_t speed = SpeedOf(baudRate);
  // 250000 is not in the table, so it gets B38400 as a placeholder. B0 must not stay, because as
  // an output speed it means hang up.
  if (speed == B0) speed = B38400;
  cfsetispeed(settings, speed);
  cfsetospeed(settings, speed);
#ifdef CIBAUD
  // The C library sets the output bits alone; input bits left from a rate
  // without a constant would keep the input at that rate. None is "as the
  // output".
  settings->c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
}

int BuildTermios(const LineOptions& options, bool hupcl, termios* settings,
                 const char** why) {
  // The refusals come before the first change, so after EINVAL `settings` is as the caller passed
  // it.
  if (options.dataBits < 5 || options.dataBits > 8) {
    *why = "data bits must be 5, 6, 7 or 8";
    return EINVAL;
  }
  if (options.stopBits == StopBitsKind::kOnePointFive) {
    *why = "1.5 stop bits are a Windows setting; a POSIX port has 1 or 2";
    return EINVAL;
  }
  if (options.baudRate <= 0) {
    *why = "the baud rate must be a positive number";
    return EINVAL;
  }
  // Raw mode goes first because it selects eight data bits and no parity itself; run later, it
  // would undo 7 bits with even parity.
  cfmakeraw(settings);
  // Old bits must go before new ones are added: CS7 joined to the CS8 just set would still read as
  // CS8.
  settings->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  settings->c_cflag |=
      CLOCAL | CREAD | DataBitsFlag(options.dataBits) | ParityFlags(options.parity);
  if (options.stopBits == StopBitsKind::kTwo) settings->c_cflag |= CSTOPB;
  if (options.rtscts) settings->c_cflag |= CRTSCTS;
  if (hupcl) settings->c_cflag |= HUPCL;
  settings->c_iflag &= ~(IXON | IXOFF | IXANY);
  if (options.xon) settings->c_iflag |= IXON;
  if (options.xoff) settings->c_iflag |= IXOFF;
  if (options.xany) settings->c_iflag |= IXANY;
  // A read answers what has arrived; the fd is non-blocking in any case.
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
  SetSpeed(settings, options.baudRate);
  return 0;
}

}  // namespace tarnwick
