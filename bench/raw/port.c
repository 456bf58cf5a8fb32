// Opening and closing a port, and the thread per call, as the addon does them.
#include <stdio.h>

#include "raw.h"

// Supplies the thread per call and the port handles that the scenarios run on. RunCall runs a
// procedure directly or on a new thread and returns only once it has ended, so callers may pass it
// stack data. OpenPort hands out a configured overlapped handle, which goes back through
// ClosePort.
void RunCall(LPTHREAD_START_ROUTINE procedure, void* argument, int inlineCall) {
  if (inlineCall) {
    procedure(argument);
    return;
  }
  HANDLE thread = CreateThread(NULL, 0, procedure, argument, 0, NULL);
  if (thread == NULL) {
    Report("CreateThread", GetLastError());
    ExitProcess(1);
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

HANDLE OpenPort(const char* name) {
  char path[64];
  // The device prefix is needed for ports above COM9: COM12 becomes \\.\COM12.
  snprintf(path, sizeof(path), "\\\\.\\%s", name);
  HANDLE port =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
  if (port == INVALID_HANDLE_VALUE) {
    Report("CreateFileA", GetLastError());
    return port;
  }
  DCB dcb = {0};
  dcb.DCBlength = sizeof(dcb);
  COMMTIMEOUTS timeouts = {0};
  // The current state is read first so that fields not set below keep the driver's values.
  if (!GetCommState(port, &dcb)) {
    Report("GetCommState", GetLastError());
  } else {
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &dcb)) {
      Report("SetCommState", GetLastError());
    } else if (!SetCommTimeouts(port, &timeouts)) {
      Report("SetCommTimeouts", GetLastError());
    } else {
      PurgeComm(port, PURGE_RXCLEAR);
      PurgeComm(port, PURGE_TXCLEAR);
      return port;
    }
  }
  // Reached when any setup step failed, so the caller never receives a half-configured port.
  CloseHandle(port);
  return INVALID_HANDLE_VALUE;
}

typedef BOOL(WINAPI* CancelIoExFunction)(HANDLE, LPOVERLAPPED);

void ClosePort(HANDLE port) {
  // Looked up on each close, as the addon's close does.
  CancelIoExFunction cancel = (CancelIoExFunction)(void (*)(void))GetProcAddress(
      LoadLibraryA("kernel32.dll"), "CancelIoEx");
  // NULL cancels all of this process's pending requests on the handle; a waiting read then
  // completes with ERROR_OPERATION_ABORTED.
  if (cancel != NULL) cancel(port, NULL);
  if (!CloseHandle(port)) Report("CloseHandle", GetLastError());
}
