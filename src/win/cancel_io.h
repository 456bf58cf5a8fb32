// CancelIoEx and CancelSynchronousIo, found by name at run time: close and the
// data-transfer engines cancel with them, and a kernel32 without them must
// still load the addon.
#ifndef TARNWICK_WIN_CANCEL_IO_H_
#define TARNWICK_WIN_CANCEL_IO_H_

#include "win/find_proc.h"
#include "win/win.h"

namespace tarnwick {

typedef BOOL(WINAPI CancelIoExFunction)(HANDLE file, LPOVERLAPPED overlapped);
typedef BOOL(WINAPI CancelSynchronousIoFunction)(HANDLE thread);

// Null when kernel32 has no CancelIoEx.
inline CancelIoExFunction* FindCancelIoEx() {
  return FindProc<CancelIoExFunction>(LoadLibraryA("kernel32.dll"), "CancelIoEx");
}

// Null when kernel32 has no CancelSynchronousIo. It ends the call that blocks
// a thread (FlushFileBuffers), which no OVERLAPPED names.
inline CancelSynchronousIoFunction* FindCancelSynchronousIo() {
  return FindProc<CancelSynchronousIoFunction>(LoadLibraryA("kernel32.dll"),
                                               "CancelSynchronousIo");
}

}  // namespace tarnwick

#endif  // TARNWICK_WIN_CANCEL_IO_H_
