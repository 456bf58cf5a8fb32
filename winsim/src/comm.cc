// CreateFileA on virtual COM devices, and the line settings, time-outs and
// purges of an open port.
#include "devices.h"
#include "io_state.h"
#include "winsim/winsim.h"

namespace winsim {
namespace {

DWORD SharingNeeded(DWORD access) {
  return ((access & GENERIC_READ) ? FILE_SHARE_READ : 0) |
         ((access & GENERIC_WRITE) ? FILE_SHARE_WRITE : 0);
}

bool SharingConflicts(const PortHandle& open, DWORD access, DWORD shareMode) {
  DWORD needed_by_new = SharingNeeded(access);
  DWORD needed_by_open = SharingNeeded(open.access);
  return (open.shareMode & needed_by_new) != needed_by_new ||
         (shareMode & needed_by_open) != needed_by_open;
}

// The checks of a typical UART driver; what it cannot apply it refuses with
// ERROR_INVALID_PARAMETER and keeps its old settings.
bool DriverAccepts(const DCB& dcb) {
  if (dcb.BaudRate == 0) return false;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return false;
  if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) return false;
  // 1.5 stop bits exist only with 5 data bits, 2 stop bits only with more.
  if (dcb.ByteSize == 5 && dcb.StopBits == TWOSTOPBITS) return false;
  if (dcb.ByteSize > 5 && dcb.StopBits == ONE5STOPBITS) return false;
  if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar) return false;
  return true;
}

}  // namespace
}  // namespace winsim

using winsim::Guard;

extern "C" HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags,
                              HANDLE) {
  Guard guard(winsim::Lock());
  winsim::RecordCreateFile({true, path ? path : "", access, shareMode, creation, flags});
  if (winsim::Faulted("CreateFileA")) return INVALID_HANDLE_VALUE;
  std::shared_ptr<winsim::Device> device = winsim::FindDevice(path ? path : "");
  if (!device || creation != OPEN_EXISTING) {
    return winsim::FailWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  for (const auto& open : winsim::PortsOn(*device)) {
    if (winsim::SharingConflicts(*open, access, shareMode)) {
      return winsim::FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
  }
  auto port = std::make_shared<winsim::PortHandle>();
  port->device = device;
  port->access = access;
  port->shareMode = shareMode;
  port->flags = flags;
  // A driver starts every open with an empty event mask.
  device->lines.mask = 0;
  return winsim::AddHandle(port);
}

extern "C" BOOL GetCommState(HANDLE file, LPDCB dcb) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("GetCommState", file);
  if (!device) return FALSE;
  *dcb = device->dcb;
  return TRUE;
}

extern "C" BOOL SetCommState(HANDLE file, LPDCB dcb) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("SetCommState", file);
  if (!device) return FALSE;
  device->offered = true;
  device->offeredDcb = *dcb;
  if (!winsim::DriverAccepts(*dcb))
    return winsim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  device->dcb = *dcb;
  device->dcb.DCBlength = sizeof(DCB);
  return TRUE;
}

extern "C" BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("SetCommTimeouts", file);
  if (!device) return FALSE;
  device->timeouts = *timeouts;
  return TRUE;
}

extern "C" BOOL PurgeComm(HANDLE file, DWORD flags) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("PurgeComm", file);
  if (!device) return FALSE;
  device->purges.push_back(flags);
  if (flags & (PURGE_TXABORT | PURGE_RXABORT)) {
    winsim::AbortRequests(*device, flags & PURGE_TXABORT, flags & PURGE_RXABORT);
  }
  if (flags & PURGE_RXCLEAR) device->received.clear();
  if (flags & PURGE_TXCLEAR) device->transmitted.clear();
  // A drain waiting for the transmit buffer may be done now.
  winsim::Changed().notify_all();
  return TRUE;
}

// The stand-in's devices never see line errors, so only the queues count.
extern "C" BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status) {
  Guard guard(winsim::Lock());
  winsim::Device* device = winsim::CommDevice("ClearCommError", file);
  if (!device) return FALSE;
  if (errors) *errors = 0;
  if (status) {
    *status = COMSTAT{};
    status->cbInQue = static_cast<DWORD>(device->received.size());
    status->cbOutQue = static_cast<DWORD>(device->transmitted.size());
  }
  return TRUE;
}
