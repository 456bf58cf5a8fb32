// kernel32's file and communications functions of the stand-in, over virtual
// COM devices that tests create through the control side.
#ifndef WINSIM_COMM_H_
#define WINSIM_COMM_H_

#include "winsim/types.h"

extern "C" {
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
BOOL GetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL PurgeComm(HANDLE file, DWORD flags);
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status);
}

#endif  // WINSIM_COMM_H_
