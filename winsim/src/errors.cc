// The thread's last-error code and the switches that make a function fail.
#include <map>
#include <string>

#include "state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// Initial-exec, for the reason given at Self in threads.cc.
__attribute__((tls_model("initial-exec"))) thread_local DWORD last_error = ERROR_SUCCESS;

struct Fault {
  DWORD code = 0;
  int skip = 0;   // calls that still succeed before the fault fires
  int count = 0;  // calls that fail once it fires; negative: every call
};

std::mutex fault_mutex;
std::map<std::string, Fault>& faults = *new std::map<std::string, Fault>;

}  // namespace

DWORD FaultCode(const char* function) {
  std::lock_guard<std::mutex> guard(fault_mutex);
  auto it = faults.find(function);
  if (it == faults.end()) return 0;
  Fault& fault = it->second;
  if (fault.skip > 0) {
    --fault.skip;
    return 0;
  }
  DWORD code = fault.code;
  if (fault.count > 0 && --fault.count == 0) faults.erase(it);
  return code;
}

bool Faulted(const char* function) {
  DWORD code = FaultCode(function);
  if (code == 0) return false;
  last_error = code;
  return true;
}

void ResetFaults() {
  std::lock_guard<std::mutex> guard(fault_mutex);
  faults.clear();
}

namespace control {

void FailCalls(const std::string& function, DWORD code, int count, int skip) {
  std::lock_guard<std::mutex> guard(fault_mutex);
  if (count == 0 || code == 0) {
    faults.erase(function);
    return;
  }
  faults[function] = Fault{code, skip, count};
}

}  // namespace control
}  // namespace winsim

extern "C" DWORD GetLastError() { return winsim::last_error; }

extern "C" void SetLastError(DWORD code) { winsim::last_error = code; }
