// kernel32's modem-line functions of the stand-in: the escape functions that
// drive a port's output lines, its event mask and the status of its inputs.
#ifndef WINSIM_LINES_H_
#define WINSIM_LINES_H_

#include "winsim/types.h"

extern "C" {
BOOL EscapeCommFunction(HANDLE file, DWORD function);
BOOL GetCommMask(HANDLE file, LPDWORD mask);
BOOL SetCommMask(HANDLE file, DWORD mask);
BOOL GetCommModemStatus(HANDLE file, LPDWORD status);
}

#endif  // WINSIM_LINES_H_
