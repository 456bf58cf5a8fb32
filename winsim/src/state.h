// Internal state of the stand-in: its locks, the handle table and the fault
// switches. Not part of the Windows surface.
#ifndef WINSIM_SRC_STATE_H_
#define WINSIM_SRC_STATE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/kernel32.h"
#include "winsim/types.h"

namespace winsim {

// The lock over devices, handles, requests and the control side's switches:
// one is plenty for a test double and rules out lock-order bugs. The fault
// switches have a mutex of their own (errors.cc), held only inside the fault
// functions, because functions check their faults both with and without
// Lock() held. Code that calls back into the addon (completion routines)
// holds neither.
std::mutex& Lock();
using Guard = std::lock_guard<std::mutex>;

enum class Kind { kPort, kThread, kEvent, kKey, kDeviceSet };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  // CloseHandle has just taken the object out of the table; Lock() is held.
  virtual void Closing() {}
  const Kind kind;
};

// The handle table. Callers hold Lock().
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindHandle(HANDLE handle);
std::shared_ptr<Object> TakeHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> Find(HANDLE handle, Kind kind) {
  std::shared_ptr<Object> object = FindHandle(handle);
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
std::vector<std::shared_ptr<Object>> LiveObjects();
// Notes a call that names `handle`, for control::TakeHandleCalls.
void LogHandleCall(const char* function, HANDLE handle);

// True when a fault armed for `function` fires on this call; the last error is
// then already set to the armed code. Registry-style functions that return
// their code use FaultCode, which gives 0 when nothing fires.
bool Faulted(const char* function);
DWORD FaultCode(const char* function);
void ResetFaults();
// Shows every function HideProc hid (modules.cc).
void ResetProcs();

// Fails the current call with `code`, the way Windows functions do.
template <typename R>
R FailWith(DWORD code, R result) {
  SetLastError(code);
  return result;
}

}  // namespace winsim

#endif  // WINSIM_SRC_STATE_H_
