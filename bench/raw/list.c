// The list scenario: the walk of the ports class that the addon's list makes,
// with the same SetupAPI and registry calls per device, the serial-number
// search through the USB enumerator's keys included. The texts are gathered
// into buffers as the addon gathers them, and only counted.
//
// With BENCH_RAW_TRACE set, the walk also counts and times its Windows calls
// by kind and prints the totals per walk to stderr: where a list of many
// devices spends its time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "raw.h"
// clang-format off: these need windows.h, which raw.h brings, first.
#include <devpropdef.h>
#include <objbase.h>
#include <setupapi.h>
// clang-format on

static const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
static const DEVPROPKEY kContainerIdKey = {
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};

enum { kData = 2000, kIdChars = 1000, kNameChars = 255 };

typedef BOOL(WINAPI* GetPropertyFunction)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*,
                                          DEVPROPTYPE*, PBYTE, DWORD, PDWORD, DWORD);

enum Kind {
  kClassDevs,
  kEnum,
  kDevRegKey,
  kPortName,
  kInstanceId,
  kFindProperty,
  kContainer,
  kUsbOpen,
  kUsbInfo,
  kUsbEnum,
  kUsbSubOpen,
  kUsbValue,
  kClose,
  kRegistryProperty,
  kDestroy,
  kKinds
};
static const char* const kKindNames[kKinds] = {"SetupDiGetClassDevsA",
                                               "SetupDiEnumDeviceInfo",
                                               "SetupDiOpenDevRegKey",
                                               "RegQueryValueExW PortName",
                                               "SetupDiGetDeviceInstanceIdW",
                                               "GetProcAddress of the property function",
                                               "SetupDiGetDevicePropertyW",
                                               "RegOpenKeyExW of the USB model key",
                                               "RegQueryInfoKeyA",
                                               "RegEnumKeyExW",
                                               "RegOpenKeyExW of an instance",
                                               "RegQueryValueExW ContainerID",
                                               "RegCloseKey",
                                               "SetupDiGetDeviceRegistryPropertyW",
                                               "SetupDiDestroyDeviceInfoList"};
static int tracing;
static double spent[kKinds];
static long counts[kKinds];

static double Mark(void) { return tracing ? Now() : 0; }

static void Count(enum Kind kind, double since) {
  if (!tracing) return;
  spent[kind] += Now() - since;
  ++counts[kind];
}

// The first four characters after `tag`, or 0 when the tag is absent.
static int UsbId(const WCHAR* id, const WCHAR* tag, WCHAR out[5]) {
  const WCHAR* at = wcsstr(id, tag);
  if (at == NULL) return 0;
  wcsncpy(out, at + 4, 4);
  out[4] = 0;
  return 1;
}

static int ReadValue(HKEY key, const WCHAR* name, WCHAR* text) {
  DWORD size = kData;
  if (RegQueryValueExW(key, name, NULL, NULL, (BYTE*)text, &size) != ERROR_SUCCESS)
    return 0;
  text[size / sizeof(WCHAR) < kData / sizeof(WCHAR) ? size / sizeof(WCHAR) : 0] = 0;
  return 1;
}

// What a walk has read of one model's key, as the addon's walk keeps it: the
// key, its sub-key count, and each sub-key's name and ContainerID once read.
// With --per-port every port searches afresh instead, as the addon first did.
enum { kMaxModels = 64 };
typedef struct {
  int read;          // 1 once name and container hold what the registry said
  int hasContainer;  // 0: the key has no ContainerID value
  WCHAR name[kNameChars];
  WCHAR container[39];
} SubKey;
typedef struct {
  WCHAR path[128];
  HKEY key;
  DWORD subKeys;
  SubKey* read;
} Model;
static Model models[kMaxModels];
static int modelCount;
static int perPort;
static GetPropertyFunction getProperty;
static int lookedUp;

static void ForgetModels(void) {
  for (int i = 0; i < modelCount; ++i) {
    double t = Mark();
    RegCloseKey(models[i].key);
    Count(kClose, t);
    free(models[i].read);
  }
  modelCount = 0;
  lookedUp = 0;
}

static Model* OpenModel(const WCHAR* path) {
  for (int i = 0; i < modelCount; ++i) {
    if (wcscmp(models[i].path, path) == 0) return &models[i];
  }
  if (modelCount == kMaxModels) ForgetModels();
  Model* model = &models[modelCount];
  double t = Mark();
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &model->key);
  Count(kUsbOpen, t);
  if (status != ERROR_SUCCESS) return NULL;
  t = Mark();
  status = RegQueryInfoKeyA(model->key, NULL, NULL, NULL, &model->subKeys, NULL, NULL,
                            NULL, NULL, NULL, NULL, NULL);
  Count(kUsbInfo, t);
  if (status != ERROR_SUCCESS) {
    RegCloseKey(model->key);
    return NULL;
  }
  wcscpy(model->path, path);
  model->read = (SubKey*)calloc(model->subKeys ? model->subKeys : 1, sizeof(SubKey));
  ++modelCount;
  return model;
}

static void ReadSubKey(Model* model, DWORD index) {
  SubKey* sub = &model->read[index];
  DWORD length = kNameChars;
  double t = Mark();
  LONG status =
      RegEnumKeyExW(model->key, index, sub->name, &length, NULL, NULL, NULL, NULL);
  Count(kUsbEnum, t);
  if (status != ERROR_SUCCESS) return;
  HKEY instance = NULL;
  t = Mark();
  status = RegOpenKeyExW(model->key, sub->name, 0, KEY_READ, &instance);
  Count(kUsbSubOpen, t);
  if (status != ERROR_SUCCESS) return;
  WCHAR value[kData / sizeof(WCHAR)];
  DWORD size = kData;
  t = Mark();
  status = RegQueryValueExW(instance, L"ContainerID", NULL, NULL, (BYTE*)value, &size);
  Count(kUsbValue, t);
  t = Mark();
  RegCloseKey(instance);
  Count(kClose, t);
  if (status == ERROR_SUCCESS) {
    value[size / sizeof(WCHAR) < kData / sizeof(WCHAR) ? size / sizeof(WCHAR) : 0] = 0;
    wcsncpy(sub->container, value, 38);
    sub->container[38] = 0;
    sub->hasContainer = wcslen(value) < 39;
    sub->read = 1;
  } else if (status == ERROR_FILE_NOT_FOUND) {
    sub->read = 1;
  }
}

// The first sub-key of the model's key whose ContainerID is the device's.
static void FindSerial(const WCHAR* vendor, const WCHAR* product, HDEVINFO set,
                       SP_DEVINFO_DATA* device, WCHAR* serial) {
  serial[0] = 0;
  // Looked up once per walk, as the addon does (for each port with --per-port).
  double t = Mark();
  if (perPort || !lookedUp) {
    getProperty = (GetPropertyFunction)(void (*)(void))GetProcAddress(
        GetModuleHandleA("Setupapi.dll"), "SetupDiGetDevicePropertyW");
    lookedUp = 1;
  }
  Count(kFindProperty, t);
  if (getProperty == NULL) return;
  BYTE data[kData];
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  t = Mark();
  BOOL got =
      getProperty(set, device, &kContainerIdKey, &type, data, sizeof(data), &size, 0);
  Count(kContainer, t);
  if (!got || size < sizeof(GUID)) return;
  GUID container;
  memcpy(&container, data, sizeof(container));
  WCHAR containerText[39];
  if (StringFromGUID2(&container, containerText, 39) == 0) return;
  WCHAR path[128];
  swprintf(path, 128, L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%ls&PID_%ls", vendor,
           product);
  if (!perPort) {
    Model* model = OpenModel(path);
    for (DWORD i = 0; model != NULL && i < model->subKeys; ++i) {
      if (!model->read[i].read) ReadSubKey(model, i);
      if (model->read[i].hasContainer &&
          wcscmp(model->read[i].container, containerText) == 0) {
        wcscpy(serial, model->read[i].name);
        return;
      }
    }
    return;
  }
  HKEY usb = NULL;
  t = Mark();
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &usb);
  Count(kUsbOpen, t);
  if (status != ERROR_SUCCESS) return;
  DWORD subKeys = 0;
  t = Mark();
  status = RegQueryInfoKeyA(usb, NULL, NULL, NULL, &subKeys, NULL, NULL, NULL, NULL, NULL,
                            NULL, NULL);
  Count(kUsbInfo, t);
  for (DWORD i = 0; status == ERROR_SUCCESS && i < subKeys; ++i) {
    WCHAR name[kNameChars];
    DWORD length = kNameChars;
    t = Mark();
    LONG named = RegEnumKeyExW(usb, i, name, &length, NULL, NULL, NULL, NULL);
    Count(kUsbEnum, t);
    if (named != ERROR_SUCCESS) continue;
    HKEY instance = NULL;
    t = Mark();
    LONG opened = RegOpenKeyExW(usb, name, 0, KEY_READ, &instance);
    Count(kUsbSubOpen, t);
    if (opened != ERROR_SUCCESS) continue;
    WCHAR value[kData / sizeof(WCHAR)];
    t = Mark();
    int match =
        ReadValue(instance, L"ContainerID", value) && wcscmp(value, containerText) == 0;
    Count(kUsbValue, t);
    t = Mark();
    RegCloseKey(instance);
    Count(kClose, t);
    if (match) {
      wcscpy(serial, name);
      break;
    }
  }
  t = Mark();
  RegCloseKey(usb);
  Count(kClose, t);
}

static void ReadProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property,
                         WCHAR* text) {
  DWORD type = 0;
  DWORD size = 0;
  text[0] = 0;
  double t = Mark();
  BOOL got = SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, (BYTE*)text,
                                               kData, &size);
  Count(kRegistryProperty, t);
  if (got)
    text[size / sizeof(WCHAR) < kData / sizeof(WCHAR) ? size / sizeof(WCHAR) : 0] = 0;
}

// One walk; answers the number of COM ports found.
static int Walk(void) {
  double t = Mark();
  HDEVINFO set =
      SetupDiGetClassDevsA(&kPortsClass, NULL, NULL, DIGCF_PRESENT | DIGCF_PROFILE);
  Count(kClassDevs, t);
  if (set == INVALID_HANDLE_VALUE) return -1;
  int ports = 0;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device = {0};
    device.cbSize = sizeof(device);
    t = Mark();
    BOOL more = SetupDiEnumDeviceInfo(set, index, &device);
    Count(kEnum, t);
    if (!more) break;
    t = Mark();
    HKEY key =
        SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    Count(kDevRegKey, t);
    if (key == INVALID_HANDLE_VALUE) continue;
    WCHAR path[kData / sizeof(WCHAR)];
    t = Mark();
    int named = ReadValue(key, L"PortName", path);
    Count(kPortName, t);
    if (named && wcsstr(path, L"COM") != NULL) {
      WCHAR id[kIdChars] = {0};
      WCHAR vendor[5], product[5];
      WCHAR serial[kNameChars];
      WCHAR location[kData / sizeof(WCHAR)];
      WCHAR friendly[kData / sizeof(WCHAR)];
      WCHAR maker[kData / sizeof(WCHAR)];
      t = Mark();
      SetupDiGetDeviceInstanceIdW(set, &device, id, kIdChars, NULL);
      Count(kInstanceId, t);
      serial[0] = 0;
      if (UsbId(id, L"VID_", vendor) && UsbId(id, L"PID_", product)) {
        FindSerial(vendor, product, set, &device, serial);
      }
      ReadProperty(set, &device, SPDRP_LOCATION_INFORMATION, location);
      ReadProperty(set, &device, SPDRP_FRIENDLYNAME, friendly);
      ReadProperty(set, &device, SPDRP_MFG, maker);
      ++ports;
    }
    t = Mark();
    RegCloseKey(key);
    Count(kClose, t);
  }
  ForgetModels();
  t = Mark();
  SetupDiDestroyDeviceInfoList(set);
  Count(kDestroy, t);
  return ports;
}

int BenchList(int count, int searchPerPort) {
  perPort = searchPerPort;
  // A first walk loads and warms SetupAPI; the addon's host has done that
  // before its timed calls too.
  int ports = Walk();
  tracing = getenv("BENCH_RAW_TRACE") != NULL;
  double start = Now();
  for (int i = 0; i < count; ++i) ports = Walk();
  double seconds = Now() - start;
  for (int k = 0; tracing && k < kKinds; ++k) {
    fprintf(stderr, "%-40s %8.1f calls %9.3f ms per walk\n", kKindNames[k],
            (double)counts[k] / count, spent[k] * 1000 / count);
  }
  printf("{\"seconds\":%.9f,\"calls\":%d,\"ports\":%d}\n", seconds, count, ports);
  return ports < 0;
}
