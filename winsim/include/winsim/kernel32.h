// kernel32 functions of the stand-in: errors, handles, modules.
#ifndef WINSIM_KERNEL32_H_
#define WINSIM_KERNEL32_H_

#include "winsim/types.h"

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD code);
BOOL CloseHandle(HANDLE handle);

HMODULE GetModuleHandleA(LPCSTR name);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
}

#endif  // WINSIM_KERNEL32_H_
