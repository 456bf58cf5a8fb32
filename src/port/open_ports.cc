#include "port/open_ports.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "addon/fd.h"
#include "win/cancel_io.h"

namespace tarnwick {
namespace {

// Opens and closes run on the host's pool, lookups on any JavaScript thread.
// Both live as long as the process: a thread of ours may still use them
// while the process exits.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::unordered_map<HANDLE, PortRecord>& Table() {
  static auto* table = new std::unordered_map<HANDLE, PortRecord>;
  return *table;
}

}  // namespace

PortRecord AddOpenPort(HANDLE handle) {
  auto port = std::make_shared<OpenPort>(handle);
  std::lock_guard<std::mutex> guard(TableLock());
  // A record still here for this value belongs to a port closed meanwhile.
  Table()[handle] = port;
  return port;
}

PortRecord FindOpenPort(int32_t fd) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto it = Table().find(HandleFromFd(fd));
  return it == Table().end() ? nullptr : it->second;
}

PortCall::PortCall(const PortRecord& port) : port_(port.get()) {
  if (port_ == nullptr) return;
  port_->lock_.lock_shared();
  closed_ = port_->closing_.load();
}

PortCall::~PortCall() {
  if (port_ != nullptr) port_->lock_.unlock_shared();
}

BOOL ClosePort(const PortRecord& port, HANDLE handle) {
  // Looked up on each close; without it the handle is closed all the same.
  CancelIoExFunction* cancel = FindCancelIoEx();
  if (!port) {
    // With no request named, every read and write pending on the handle, from
    // any thread, ends with ERROR_OPERATION_ABORTED through its own callback.
    if (cancel != nullptr) cancel(handle, nullptr);
    return CloseHandle(handle);
  }
  if (port->closing_.exchange(true)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A request holding the record is between its check and its call, or in a
  // call that waits (a drain, a read's second stage): cancelling ends the
  // wait, and the request then lets go.
  while (!port->lock_.try_lock_for(std::chrono::milliseconds(1))) {
    if (cancel != nullptr) cancel(handle, nullptr);
  }
  // Now no request can issue anything more; end what they issued before.
  if (cancel != nullptr) cancel(handle, nullptr);
  BOOL closed = CloseHandle(handle);
  DWORD code = GetLastError();
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(handle);
    // An open may have been given the value already and put its own record.
    if (it != Table().end() && it->second == port) Table().erase(it);
  }
  port->lock_.unlock();
  SetLastError(code);
  return closed;
}

}  // namespace tarnwick
