// The modem lines of a virtual COM device: escape functions, the event mask
// and the modem status, with a null-modem cable between the ports of a pair.
#include "devices.h"
#include "winsim/control.h"
#include "winsim/winsim.h"

namespace winsim {

// Answers line queries and changes for one port. A paired port's status is worked out on each call
// from what its peer drives, so moving a line needs no update on the other side: with the peer's
// rts on and dtr off the result is MS_CTS_ON alone. A port with no live peer reports the inputs
// stored through SetModemStatus. The extern functions reach the device through CommDevice and the
// control functions by port name; both kinds hold Lock() throughout, since they share the same
// ModemLines.
DWORD ModemStatus(const Device& device) {
  std::shared_ptr<Device> peer = device.peer.lock();
  if (!peer) return device.lines.inputs;
  DWORD status = 0;
  if (peer->lines.rts) status |= MS_CTS_ON;
  if (peer->lines.dtr) status |= MS_DSR_ON | MS_RLSD_ON;
  return status;
}

namespace {

// A driver will not move a line that its flow control owns.
bool FlowControlOwnsRts(const DCB& dcb) {
  return dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ||
         dcb.fRtsControl == RTS_CONTROL_TOGGLE;
}

bool FlowControlOwnsDtr(const DCB& dcb) {
  return dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
}

BOOL Escape(Device& device, DWORD function) {
  ModemLines& lines = device.lines;
  // Recorded before the switch, so refused and unknown functions show up in the log as well.
  lines.escapes.push_back(function);
  switch (function) {
    case SETRTS:
    case CLRRTS:
      // A refusal leaves lines.rts as it was, so the peer sees no change in CTS.
      if (FlowControlOwnsRts(device.dcb)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      // One assignment serves both cases: SETRTS stores true, CLRRTS false.
      lines.rts = function == SETRTS;
      return TRUE;
    case SETDTR:
    case CLRDTR:
      if (FlowControlOwnsDtr(device.dcb)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
      lines.dtr = function == SETDTR;
      return TRUE;
    case SETBREAK:
    case CLRBREAK:
      lines.brk = function == SETBREAK;
      return TRUE;
    default:
      return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
}

}  // namespace

namespace control {

bool ViewLines(const std::string& name, LinesView* view) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  view->rts = device->lines.rts;
  view->dtr = device->lines.dtr;
  view->brk = device->lines.brk;
  view->mask = device->lines.mask;
  // A copy, so the view stays usable after the lock is released and further escapes are logged.
  view->escapes = device->lines.escapes;
  return true;
}

bool SetModemStatus(const std::string& name, DWORD status) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  // A paired port is refused because ModemStatus would ignore the stored inputs for as long as the
  // peer exists.
  if (!device || device->peer.lock()) return false;
  device->lines.inputs = status;
  return true;
}

bool SetEventMask(const std::string& name, DWORD mask) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  device->lines.mask = mask;
  return true;
}

}  // namespace control
}  // namespace winsim

using winsim::Guard;

extern "C" BOOL EscapeCommFunction(HANDLE file, DWORD function) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("EscapeCommFunction", file);
  if (!device) return FALSE;
  return winsim::Escape(*device, function);
}

extern "C" BOOL GetCommMask(HANDLE file, LPDWORD mask) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("GetCommMask", file);
  if (!device) return FALSE;
  *mask = device->lines.mask;
  return TRUE;
}

extern "C" BOOL SetCommMask(HANDLE file, DWORD mask) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("SetCommMask", file);
  if (!device) return FALSE;
  device->lines.mask = mask;
  return TRUE;
}

extern "C" BOOL GetCommModemStatus(HANDLE file, LPDWORD status) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("GetCommModemStatus", file);
  if (!device) return FALSE;
  *status = winsim::ModemStatus(*device);
  return TRUE;
}
