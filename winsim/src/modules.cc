// Modules and run-time lookup of functions by name. The stand-in has one image
// holding every function; module handles are tokens, and a lookup can be told
// to find nothing, as on a Windows that lacks the function.
#include <strings.h>

#include <set>
#include <string>

#include "state.h"
#include "winsim/control.h"
#include "winsim/winsim.h"

namespace winsim {
namespace {

// Never handed out by AddHandle, which starts at 0x100 and steps by four.
HMODULE const kMainModule = reinterpret_cast<HMODULE>(0x10001);
HMODULE const kSystemModule = reinterpret_cast<HMODULE>(0x20001);

struct Proc {
  const char* name;
  FARPROC address;
};

template <typename F>
FARPROC AsProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The functions that callers look up at run time rather than import.
const Proc kProcs[] = {
    {"CancelIoEx", AsProc(&CancelIoEx)},
    {"CancelSynchronousIo", AsProc(&CancelSynchronousIo)},
    {"SetupDiGetDevicePropertyW", AsProc(&SetupDiGetDevicePropertyW)},
};

const char* const kModules[] = {"kernel32.dll", "setupapi.dll"};

std::set<std::string> hidden;

bool KnownModule(LPCSTR name) {
  for (const char* known : kModules) {
    if (strcasecmp(known, name) == 0) return true;
  }
  return false;
}

}  // namespace

void ResetProcs() {
  Guard guard(Lock());
  hidden.clear();
}

namespace control {

void HideProc(const std::string& name, bool hide) {
  Guard guard(Lock());
  if (hide) {
    hidden.insert(name);
  } else {
    hidden.erase(name);
  }
}

}  // namespace control
}  // namespace winsim

extern "C" HMODULE GetModuleHandleA(LPCSTR name) {
  if (winsim::Faulted("GetModuleHandleA")) return nullptr;
  if (name == nullptr) return winsim::kMainModule;
  if (winsim::KnownModule(name)) return winsim::kSystemModule;
  return winsim::FailWith<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
  if (winsim::Faulted("LoadLibraryA")) return nullptr;
  if (name != nullptr && winsim::KnownModule(name)) return winsim::kSystemModule;
  return winsim::FailWith<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (winsim::Faulted("GetProcAddress")) return nullptr;
  if (module != winsim::kSystemModule || name == nullptr) {
    return winsim::FailWith<FARPROC>(ERROR_INVALID_HANDLE, nullptr);
  }
  winsim::Guard guard(winsim::Lock());
  for (const winsim::Proc& proc : winsim::kProcs) {
    if (std::string(proc.name) == name && !winsim::hidden.count(name)) {
      return proc.address;
    }
  }
  return winsim::FailWith<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}
