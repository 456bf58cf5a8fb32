// Finds a Windows function by name at run time, for functions that not every
// Windows has or that must be looked up where they are used.
#ifndef TARNWICK_WIN_FIND_PROC_H_
#define TARNWICK_WIN_FIND_PROC_H_

#include "win/win.h"

namespace tarnwick {

// Null when the module or the function is missing. The detour through a
// function type without arguments is the portable way to turn FARPROC into
// the real signature.
template <typename Function>
Function* FindProc(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(module, name);
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace tarnwick

#endif  // TARNWICK_WIN_FIND_PROC_H_
