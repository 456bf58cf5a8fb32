// SetupAPI's device-information functions of the stand-in, over a database of
// devices of the ports setup class that tests fill through the control side.
#ifndef WINSIM_SETUPAPI_H_
#define WINSIM_SETUPAPI_H_

#include "winsim/guid.h"
#include "winsim/registry.h"
#include "winsim/types.h"

typedef PVOID HDEVINFO;
typedef void* HWND;
typedef const char* PCSTR;
typedef BYTE* PBYTE;
typedef DWORD* PDWORD;

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32,
              "SP_DEVINFO_DATA must have the Windows layout");

typedef ULONG DEVPROPTYPE;
typedef ULONG DEVPROPID;
typedef struct _DEVPROPKEY {
  GUID fmtid;
  DEVPROPID pid;
} DEVPROPKEY;

#define DIGCF_PRESENT 0x02u
#define DIGCF_ALLCLASSES 0x04u
#define DIGCF_PROFILE 0x08u

#define SPDRP_MFG 0x0Bu
#define SPDRP_FRIENDLYNAME 0x0Cu
#define SPDRP_LOCATION_INFORMATION 0x0Du

#define DICS_FLAG_GLOBAL 0x01u
#define DICS_FLAG_CONFIGSPECIFIC 0x02u
#define DIREG_DEV 0x01u

#define DEVPROP_TYPE_GUID 0x0Du

#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_INVALID_USER_BUFFER 1784L
// SetupAPI's own codes carry the customer and error-severity bits.
#define ERROR_KEY_DOES_NOT_EXIST 0xE0000204L
#define ERROR_INVALID_REG_PROPERTY 0xE0000209L

extern "C" {
// Answers INVALID_HANDLE_VALUE, not NULL, when it fails.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet,
                                       PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                       DWORD PropertyBufferSize, PDWORD RequiredSize);
// Answers INVALID_HANDLE_VALUE, not NULL, when it fails.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                          DWORD Scope, DWORD HwProfile, DWORD KeyType, REGSAM samDesired);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Not every Windows has it, so callers find it at run time.
BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                               PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                               PDWORD RequiredSize, DWORD Flags);
}

#endif  // WINSIM_SETUPAPI_H_
