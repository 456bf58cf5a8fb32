#include "win/port/open_ports.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "win/cancel_io.h"
#include "win/fd.h"

namespace tarnwick {
namespace {

// How long a close waits for the calls in flight on the port to let go.
constexpr std::chrono::milliseconds kCallsWait{500};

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
    // port closing and let go at once. A wait that nothing here can end (no
    // CancelIoEx, a cancel that fails, a driver that ignores it) holds the
    // close only so long: closing the handle then ends it, and the call
    // lets go once it returns. A request between its check and its call
    // takes far less than that.
    const auto giveUp = std::chrono::steady_clock::now() + kCallsWait;
    while (port->users_.load() != 0 && std::chrono::steady_clock::now() < giveUp) {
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
