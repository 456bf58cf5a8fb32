// GUIDs and ole32's text form of them, as Windows lays them out.
#ifndef WINSIM_GUID_H_
#define WINSIM_GUID_H_

#include "winsim/types.h"

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16, "GUID must have the Windows layout");
// C++ callers of Windows pass GUIDs by reference.
#define REFGUID const GUID&

extern "C" {
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case and answers its
// length with the terminator (39), or 0 when `cchMax` is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
}

#endif  // WINSIM_GUID_H_
