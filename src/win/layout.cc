// What the sources take as given of the Windows ABI, checked on every machine
// they are built for: x64 and arm64 Windows, and the stand-in on Linux.
// Windows is LLP64 on both architectures, so DWORD and LONG stay 32 bits
// where a Linux long has 64, and the structures handed to Windows keep the
// layout its drivers read, whichever compiler and headers laid them out.
#include <cstddef>

#include "win/win.h"

static_assert(sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(LONG) == 4 &&
                  sizeof(ULONG) == 4,
              "Windows integer types must keep their sizes");
static_assert(sizeof(HANDLE) == 8 && sizeof(ULONG_PTR) == 8 && sizeof(LONG_PTR) == 8,
              "handles and pointer-sized integers are 64 bits");

static_assert(sizeof(DCB) == 28 && offsetof(DCB, BaudRate) == 4 &&
                  offsetof(DCB, wReserved) == 12 && offsetof(DCB, XonLim) == 14 &&
                  offsetof(DCB, ByteSize) == 18 && offsetof(DCB, Parity) == 19 &&
                  offsetof(DCB, StopBits) == 20 && offsetof(DCB, XonChar) == 21 &&
                  offsetof(DCB, EvtChar) == 25 && offsetof(DCB, wReserved1) == 26,
              "DCB must have the Windows layout");
static_assert(sizeof(COMMTIMEOUTS) == 20 &&
                  offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant) == 16,
              "COMMTIMEOUTS must have the Windows layout");
static_assert(sizeof(OVERLAPPED) == 32 && offsetof(OVERLAPPED, hEvent) == 24,
              "OVERLAPPED must have the Windows layout");
static_assert(sizeof(SP_DEVINFO_DATA) == 32 && offsetof(SP_DEVINFO_DATA, DevInst) == 20 &&
                  offsetof(SP_DEVINFO_DATA, Reserved) == 24,
              "SP_DEVINFO_DATA must have the Windows layout");
static_assert(sizeof(DEVPROPKEY) == 20 && offsetof(DEVPROPKEY, pid) == 16,
              "DEVPROPKEY must have the Windows layout");
