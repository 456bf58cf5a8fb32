#include "port/open_ports.h"

#include <mutex>
#include <unordered_map>

#include "addon/fd.h"
#include "win/cancel_io.h"

namespace tarnwick {
namespace {

// Opens run on the host's pool, lookups on any JavaScript thread. Both live
// as long as the process: a thread of ours may still use them while the
// process exits.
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
  auto port = std::make_shared<OpenPort>();
  std::lock_guard<std::mutex> guard(TableLock());
  // A record still here for this value is that of a port closed before.
  Table()[handle] = port;
  return port;
}

PortClaim::PortClaim(int32_t fd) {
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(HandleFromFd(fd));
    if (it != Table().end()) record_ = it->second;
  }
  closedFirst_ = record_ && record_->closing_.load();
}

PortCall::PortCall(const PortClaim& claim) : port_(claim.record().get()) {
  if (port_ == nullptr) return;
  port_->users_.fetch_add(1);
  closed_ = port_->closing_.load();
}

PortCall::~PortCall() {
  if (port_ != nullptr) port_->users_.fetch_sub(1);
}

bool BeginClose(const PortRecord& port) { return !port->closing_.exchange(true); }

bool IsClosing(const PortRecord& port) { return port->closing_.load(); }

BOOL ClosePort(const PortRecord& port, HANDLE handle) {
  // Looked up on each close; without it the handle is closed all the same.
  CancelIoExFunction* cancel = FindCancelIoEx();
  if (port) {
    // A request holding the record is between its check and its call, or in
    // a call that waits (a drain, a read's second stage): cancelling ends
    // the wait, and the request then lets go. Requests that come now see the
    // port closing and let go at once.
    while (port->users_.load() != 0) {
      if (cancel != nullptr) cancel(handle, nullptr);
      SleepEx(1, FALSE);
    }
  }
  // With no request named, every read, write and drain pending on the
  // handle, from any thread, ends with ERROR_OPERATION_ABORTED through its
  // own callback; with no request on the record, none issues anything more.
  if (cancel != nullptr) cancel(handle, nullptr);
  BOOL closed = CloseHandle(handle);
  DWORD code = GetLastError();
  // The handle is still open and still ours: a later close may try again,
  // and requests made meanwhile may use it.
  if (port && !closed) port->closing_ = false;
  SetLastError(code);
  return closed;
}

}  // namespace tarnwick
