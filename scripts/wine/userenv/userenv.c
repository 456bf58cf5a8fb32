// userenv.dll for Windows node 24 and later under a Wine without memory
// placeholders (Debian 12's Wine 8); scripts/wine/userenv.js puts it in place.
//
// V8 13.6 and later look up VirtualAlloc2, MapViewOfFile3 and
// UnmapViewOfFile2 on kernelbase.dll and, when all three are there, reserve
// their tables as placeholders. Wine 8 exports the three but refuses the
// placeholder flag, and node dies at start-up. When any of them is missing,
// V8 uses its own fallback for Windows without placeholders and node runs.
//
// node.exe imports USERENV.dll, so this DLL, chosen for node.exe by a
// DllOverrides entry, is loaded and initialised before node's own code runs.
// It probes whether placeholders work; where they do it does nothing. Where
// they do not, it replaces the GetProcAddress slot of the executable's own
// import address table, so that the executable alone (V8 is linked into it)
// no longer finds the three functions on kernelbase; kernelbase is left as it
// is, so addons and other DLLs still find them. Every export forwards to
// Wine's own userenv.dll, copied beside this one as wine_userenv.dll
// (userenv.def).
//
// It is built without the C runtime (-nostdlib, its own entry point), so it
// calls nothing that a compiler might turn into memcpy or memset.
#include <windows.h>

#ifndef MEM_RESERVE_PLACEHOLDER
#define MEM_RESERVE_PLACEHOLDER 0x00040000
#endif
#ifndef MEM_REPLACE_PLACEHOLDER
#define MEM_REPLACE_PLACEHOLDER 0x00004000
#endif
#ifndef MEM_PRESERVE_PLACEHOLDER
#define MEM_PRESERVE_PLACEHOLDER 0x00000002
#endif

typedef PVOID(WINAPI* VirtualAlloc2Fn)(HANDLE, PVOID, SIZE_T, ULONG, ULONG,
                                       MEM_EXTENDED_PARAMETER*, ULONG);
typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE, LPCSTR);

static HMODULE kernelbase;
static GetProcAddressFn real_get_proc_address;

static int same_text(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

static char lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

static int same_text_nocase(const char* a, const char* b) {
  while (*a && lower(*a) == lower(*b)) a++, b++;
  return lower(*a) == lower(*b);
}

// A name, never an ordinal: GetProcAddress takes an ordinal as a "pointer"
// below 0x10000.
static int hidden(HMODULE module, LPCSTR name) {
  if (module != kernelbase || (ULONG_PTR)name < 0x10000) return 0;
  return same_text(name, "VirtualAlloc2") || same_text(name, "MapViewOfFile3") ||
         same_text(name, "UnmapViewOfFile2");
}

static FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
  if (hidden(module, name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  return real_get_proc_address(module, name);
}

// Does this Wine reserve a placeholder, split it and commit into one part, as
// V8 will? Anything short of that counts as no.
static int placeholders_work(void) {
  VirtualAlloc2Fn alloc2 =
      (VirtualAlloc2Fn)(void*)GetProcAddress(kernelbase, "VirtualAlloc2");
  if (!alloc2) return 0;
  const SIZE_T half = 64 * 1024;
  char* base = alloc2(NULL, NULL, 2 * half, MEM_RESERVE | MEM_RESERVE_PLACEHOLDER,
                      PAGE_NOACCESS, NULL, 0);
  if (!base) return 0;
  int works = 0;
  if (VirtualFree(base, half, MEM_RELEASE | MEM_PRESERVE_PLACEHOLDER)) {
    char* part =
        alloc2(NULL, base, half, MEM_RESERVE | MEM_COMMIT | MEM_REPLACE_PLACEHOLDER,
               PAGE_READWRITE, NULL, 0);
    if (part == base) {
      part[0] = 1;
      works = part[0] == 1;
    }
    // The two halves are separate regions now, whatever became of the first.
    VirtualFree(base + half, 0, MEM_RELEASE);
  }
  VirtualFree(base, 0, MEM_RELEASE);
  return works;
}

// The executable's import address table slot of kernel32's GetProcAddress,
// found by the import's name (Wine may bind it to kernelbase's function).
static ULONG_PTR* get_proc_address_slot(BYTE* image) {
  IMAGE_NT_HEADERS* nt =
      (IMAGE_NT_HEADERS*)(image + ((IMAGE_DOS_HEADER*)image)->e_lfanew);
  IMAGE_DATA_DIRECTORY dir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return NULL;
  for (IMAGE_IMPORT_DESCRIPTOR* d =
           (IMAGE_IMPORT_DESCRIPTOR*)(image + dir.VirtualAddress);
       d->Name; d++) {
    if (!same_text_nocase((char*)image + d->Name, "kernel32.dll") ||
        !d->OriginalFirstThunk) {
      continue;
    }
    IMAGE_THUNK_DATA* names = (IMAGE_THUNK_DATA*)(image + d->OriginalFirstThunk);
    ULONG_PTR* slots = (ULONG_PTR*)(image + d->FirstThunk);
    for (; names->u1.AddressOfData; names++, slots++) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      IMAGE_IMPORT_BY_NAME* import =
          (IMAGE_IMPORT_BY_NAME*)(image + names->u1.AddressOfData);
      if (same_text((char*)import->Name, "GetProcAddress")) return slots;
    }
  }
  return NULL;
}

// Answers what was done, which the entry point leaves in the environment for
// the Wine runner's start-up check (process.env.TARNWICK_USERENV_SHIM in node).
static const WCHAR* hide_placeholders(void) {
  kernelbase = GetModuleHandleW(L"kernelbase.dll");
  if (!kernelbase) return L"no kernelbase";
  if (placeholders_work()) return L"placeholders work";
  ULONG_PTR* slot = get_proc_address_slot((BYTE*)GetModuleHandleW(NULL));
  if (!slot) return L"no GetProcAddress import";
  DWORD was;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was))
    return L"slot not writable";
  real_get_proc_address = (GetProcAddressFn)*slot;
  *slot = (ULONG_PTR)get_proc_address;
  VirtualProtect(slot, sizeof *slot, was, &was);
  return L"placeholders hidden";
}

BOOL WINAPI userenv_entry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    SetEnvironmentVariableW(L"TARNWICK_USERENV_SHIM", hide_placeholders());
  }
  return TRUE;
}
