#include "win/port/comm_settings.h"

namespace tarnwick {
namespace {

BYTE WindowsParity(ParityKind parity) {
  switch (parity) {
    case ParityKind::kOdd:
      return ODDPARITY;
    case ParityKind::kEven:
      return EVENPARITY;
    case ParityKind::kMark:
      return MARKPARITY;
    case ParityKind::kSpace:
      return SPACEPARITY;
    case ParityKind::kNone:
      break;
  }
  return NOPARITY;
}

BYTE WindowsStopBits(StopBitsKind stopBits) {
  switch (stopBits) {
    case StopBitsKind::kOnePointFive:
      return ONE5STOPBITS;
    case StopBitsKind::kTwo:
      return TWOSTOPBITS;
    case StopBitsKind::kOne:
      break;
  }
  return ONESTOPBIT;
}

DWORD WindowsRtsControl(RtsModeKind mode) {
  switch (mode) {
    case RtsModeKind::kEnable:
      return RTS_CONTROL_ENABLE;
    case RtsModeKind::kToggle:
      return RTS_CONTROL_TOGGLE;
    case RtsModeKind::kHandshake:
      break;
  }
  return RTS_CONTROL_HANDSHAKE;
}

}  // namespace

// A driver moves RTS only when its RTS control changes, so a call that
// keeps the flow control leaves the line where set() put it.
void ApplyCommSettings(const LineOptions& settings, DCB* dcb) {
  dcb->fOutxCtsFlow = settings.rtscts ? 1 : 0;
  dcb->fOutX = settings.xon ? 1 : 0;
  dcb->fInX = settings.xoff ? 1 : 0;
  dcb->fRtsControl =
      settings.rtscts ? WindowsRtsControl(settings.rtsMode) : RTS_CONTROL_DISABLE;
  dcb->BaudRate = static_cast<DWORD>(settings.baudRate);
  dcb->ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb->Parity = WindowsParity(settings.parity);
  dcb->StopBits = WindowsStopBits(settings.stopBits);
}

}  // namespace tarnwick
