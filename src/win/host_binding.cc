// The addon imports Node-API and libuv from "node.exe", bound by delay-loading
// on first use. The executable that hosts us need not carry that name (a
// renamed node, an embedder), and loading some other node.exe from the search
// path would bind us to a second, uninitialised runtime. So the one load of
// "node.exe" is answered with the process's own main module; everything else
// takes the default path.
#include "win/win.h"

namespace {

// Delay-load names are plain ASCII; no locale-aware comparison is wanted.
bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

FARPROC WINAPI HostBindingHook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr ||
      info->szDll == nullptr || !EqualsIgnoringAsciiCase(info->szDll, "node.exe")) {
    return nullptr;
  }
  // The delay helper takes the returned value as the module handle.
  return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
}

}  // namespace

// The delay-load header has already declared the hook extern "C", const under
// MSVC and not under mingw-w64; decltype keeps whichever it was, and this
// definition inherits the declaration's linkage.
decltype(__pfnDliNotifyHook2) __pfnDliNotifyHook2 = HostBindingHook;
