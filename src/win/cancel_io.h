// CancelIoEx, found by name at run time: close and the data-transfer engines
// cancel with it, and a kernel32 without it must still load the addon.
#ifndef TARNWICK_WIN_CANCEL_IO_H_
#define TARNWICK_WIN_CANCEL_IO_H_

#include "win/find_proc.h"
#include "win/win.h"

namespace tarnwick {

typedef BOOL(WINAPI CancelIoExFunction)(HANDLE file, LPOVERLAPPED overlapped);

// Null when kernel32 has no CancelIoEx.
inline CancelIoExFunction* FindCancelIoEx() {
  return FindProc<CancelIoExFunction>(LoadLibraryA("kernel32.dll"), "CancelIoEx");
}

}  // namespace tarnwick

#endif  // TARNWICK_WIN_CANCEL_IO_H_
