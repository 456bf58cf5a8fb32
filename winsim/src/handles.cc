// Handle values and the table behind them. Values are multiples of four, as
// Windows hands them out, and survive the cut to 32 bits and sign extension
// back; the control side can ask for values with bit 31 set so that negative
// fds get exercised. As in Windows, a closed handle's value is handed out
// again: a new handle takes the lowest free value, whatever kind of handle
// held it before.
#include <map>

#include "io_state.h"
#include "state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// This and the stand-in's other tables live as long as the process: a thread
// the addon left working (a drain, when a process exits) may still call in
// while the exit handlers run.
std::map<uintptr_t, std::shared_ptr<Object>>& Table() {
  static auto* table = new std::map<uintptr_t, std::shared_ptr<Object>>;
  return *table;
}

constexpr uint32_t kFirstValue = 0x100;
bool high_values = false;

// Sign-extended, as a 64-bit process sees a handle shared with 32-bit code.
uintptr_t ValueOf(uint32_t low) {
  return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(low)));
}

std::vector<control::HandleCall>& handle_calls = *new std::vector<control::HandleCall>;

int LiveCount(Kind kind) {
  int count = 0;
  for (const auto& entry : Table()) count += entry.second->kind == kind;
  return count;
}

}  // namespace

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

HANDLE AddHandle(std::shared_ptr<Object> object) {
  uint32_t low = kFirstValue;
  uint32_t high = high_values ? 0x80000000u : 0;
  while (Table().count(ValueOf(low | high))) low += 4;
  uintptr_t value = ValueOf(low | high);
  Table()[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

void LogHandleCall(const char* function, HANDLE handle) {
  handle_calls.push_back(
      {function, static_cast<int32_t>(reinterpret_cast<intptr_t>(handle))});
}

std::shared_ptr<Object> FindHandle(HANDLE handle) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  return it == Table().end() ? nullptr : it->second;
}

std::shared_ptr<Object> TakeHandle(HANDLE handle) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  if (it == Table().end()) return nullptr;
  std::shared_ptr<Object> object = std::move(it->second);
  Table().erase(it);
  return object;
}

std::vector<std::shared_ptr<Object>> LiveObjects() {
  std::vector<std::shared_ptr<Object>> objects;
  for (const auto& entry : Table()) objects.push_back(entry.second);
  return objects;
}

namespace control {

void SetHighHandleValues(bool on) {
  Guard guard(Lock());
  high_values = on;
}

std::vector<HandleCall> TakeHandleCalls() {
  Guard guard(Lock());
  std::vector<HandleCall> calls;
  calls.swap(handle_calls);
  return calls;
}

Counters GetCounters() {
  Guard guard(Lock());
  Counters counters;
  counters.handles = static_cast<int>(Table().size());
  counters.ports = LiveCount(Kind::kPort);
  counters.threads = LiveThreads();
  counters.events = LiveCount(Kind::kEvent);
  counters.keys = LiveCount(Kind::kKey);
  counters.deviceSets = LiveCount(Kind::kDeviceSet);
  counters.pending = PendingCount();
  return counters;
}

}  // namespace control
}  // namespace winsim

using winsim::Guard;

extern "C" BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<winsim::Object> object;
  {
    Guard guard(winsim::Lock());
    winsim::LogHandleCall("CloseHandle", handle);
    if (winsim::Faulted("CloseHandle")) return FALSE;
    object = winsim::TakeHandle(handle);
    if (object) object->Closing();
  }
  if (!object) return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  // The object dies here, outside the lock, so that a destructor may take it.
  object.reset();
  return TRUE;
}
