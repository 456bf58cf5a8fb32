// kernel32's overlapped file functions on virtual COM ports.
#include "winsim/io.h"

#include <map>
#include <string>
#include <vector>

#include "devices.h"
#include "io_state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

std::vector<control::IoCall>& io_calls = *new std::vector<control::IoCall>;
// SucceedWithError, one call each.
std::map<std::string, DWORD>& lingering = *new std::map<std::string, DWORD>;

void Log(const char* function, HANDLE file, DWORD count) {
  LogHandleCall(function, file);
  io_calls.push_back(
      {function, static_cast<int32_t>(reinterpret_cast<intptr_t>(file)), count});
}

// The last error a successful ...Ex call leaves: its own, unless a test asked
// for a stale one.
BOOL Issued(const char* function) {
  auto it = lingering.find(function);
  if (it != lingering.end()) {
    SetLastError(it->second);
    lingering.erase(it);
  }
  return TRUE;
}

bool ReturnsAtOnce(const COMMTIMEOUTS& t) {
  return t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
         t.ReadTotalTimeoutConstant == 0;
}

// Checks the handle and the OVERLAPPED, then queues the request on the port.
// Null, with the last error set, when Windows would refuse the call.
std::shared_ptr<Request> Issue(HANDLE file, Request::Op op, void* data, DWORD count,
                               LPOVERLAPPED overlapped,
                               LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  std::shared_ptr<PortHandle> port = FindPort(file);
  if (!port) return FailWith<std::shared_ptr<Request>>(ERROR_INVALID_HANDLE, nullptr);
  if (overlapped == nullptr || !(port->flags & FILE_FLAG_OVERLAPPED)) {
    return FailWith<std::shared_ptr<Request>>(ERROR_INVALID_PARAMETER, nullptr);
  }
  if (DWORD gone = port->device->unplugged) {
    return FailWith<std::shared_ptr<Request>>(gone, nullptr);
  }
  auto request = std::make_shared<Request>();
  request->op = op;
  request->port = port.get();
  request->data = static_cast<uint8_t*>(data);
  request->count = count;
  request->overlapped = overlapped;
  request->routine = routine;
  Device& device = *port->device;
  request->issuer = CurrentThread();
  if (!routine) {
    request->event = Find<EventObject>(overlapped->hEvent, Kind::kEvent);
    if (request->event) request->event->signalled = false;
  }
  if (op == Request::Op::kRead) {
    request->immediate = ReturnsAtOnce(device.timeouts);
    request->deferred = !routine && request->immediate && device.deferReads;
  }
  overlapped->Internal = PendingStatus();
  overlapped->InternalHigh = 0;
  device.requests.push_back(request);
  CountRequest(1);
  Pump(device);
  return request;
}

}  // namespace

void ResetIo() {
  Guard guard(Lock());
  io_calls.clear();
  lingering.clear();
}

namespace control {

void SucceedWithError(const std::string& function, DWORD code) {
  Guard guard(Lock());
  lingering[function] = code;
}

std::vector<IoCall> TakeIoCalls() {
  Guard guard(Lock());
  std::vector<IoCall> calls;
  calls.swap(io_calls);
  return calls;
}

}  // namespace control
}  // namespace winsim

using winsim::Guard;

extern "C" BOOL WriteFileEx(HANDLE file, LPCVOID buffer, DWORD count,
                            LPOVERLAPPED overlapped,
                            LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  Guard guard(winsim::Lock());
  winsim::Log("WriteFileEx", file, count);
  if (winsim::Faulted("WriteFileEx")) return FALSE;
  if (!routine) return winsim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The driver only reads from a write's buffer.
  void* data = const_cast<void*>(buffer);
  if (!winsim::Issue(file, winsim::Request::Op::kWrite, data, count, overlapped,
                     routine)) {
    return FALSE;
  }
  return winsim::Issued("WriteFileEx");
}

extern "C" BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD count,
                           LPOVERLAPPED overlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  Guard guard(winsim::Lock());
  winsim::Log("ReadFileEx", file, count);
  if (winsim::Faulted("ReadFileEx")) return FALSE;
  if (!routine) return winsim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  if (!winsim::Issue(file, winsim::Request::Op::kRead, buffer, count, overlapped,
                     routine)) {
    return FALSE;
  }
  return winsim::Issued("ReadFileEx");
}

// On a handle opened for overlapped I/O ReadFile answers TRUE when the read
// finished at once and ERROR_IO_PENDING while it is still in flight; either
// way its event is set when it ends.
extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                         LPOVERLAPPED overlapped) {
  Guard guard(winsim::Lock());
  winsim::Log("ReadFile", file, count);
  if (winsim::Faulted("ReadFile")) return FALSE;
  if (read) *read = 0;
  if (!winsim::Issue(file, winsim::Request::Op::kRead, buffer, count, overlapped,
                     nullptr)) {
    return FALSE;
  }
  if (overlapped->Internal == winsim::PendingStatus()) {
    return winsim::FailWith(ERROR_IO_PENDING, FALSE);
  }
  DWORD code = winsim::CodeOf(overlapped->Internal);
  if (code != 0) return winsim::FailWith(code, FALSE);
  if (read) *read = static_cast<DWORD>(overlapped->InternalHigh);
  return TRUE;
}

// A forced failure reports the request as ended with that error, as the
// function's real failures do, so it too waits for the request first.
extern "C" BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                    LPDWORD transferred, BOOL wait) {
  std::unique_lock<std::mutex> lock(winsim::Lock());
  winsim::LogHandleCall("GetOverlappedResult", file);
  if (overlapped->Internal == winsim::PendingStatus()) {
    if (!wait) return winsim::FailWith(ERROR_IO_INCOMPLETE, FALSE);
    // A read that the driver held back finishes now that someone waits.
    if (std::shared_ptr<winsim::PortHandle> port = winsim::FindPort(file)) {
      for (const auto& request : port->device->requests) {
        if (request->overlapped == overlapped) request->deferred = false;
      }
      winsim::Pump(*port->device);
    }
    winsim::Changed().wait(
        lock, [&] { return overlapped->Internal != winsim::PendingStatus(); });
  }
  if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (winsim::Faulted("GetOverlappedResult")) return FALSE;
  DWORD code = winsim::CodeOf(overlapped->Internal);
  if (code != 0) return winsim::FailWith(code, FALSE);
  return TRUE;
}

// Looked up at run time by the addon (see modules.cc).
extern "C" BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  Guard guard(winsim::Lock());
  winsim::Log("CancelIoEx", file, 0);
  if (winsim::Faulted("CancelIoEx")) return FALSE;
  std::shared_ptr<winsim::PortHandle> port = winsim::FindPort(file);
  if (!port) return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  int cancelled = winsim::CancelRequests(*port, overlapped);
  // With no OVERLAPPED named, a FlushFileBuffers waiting on the handle ends
  // too, as every other request of the process on it does.
  if (overlapped == nullptr && port->flushing > 0) {
    ++port->flushCancels;
    ++cancelled;
    winsim::Changed().notify_all();
  }
  if (cancelled == 0) return winsim::FailWith(ERROR_NOT_FOUND, FALSE);
  return TRUE;
}

// Returns once the far side has taken everything written to the port. Closing
// the handle, CancelIoEx on it with no OVERLAPPED, or CancelSynchronousIo on
// the calling thread meanwhile ends the wait with ERROR_OPERATION_ABORTED.
extern "C" BOOL FlushFileBuffers(HANDLE file) {
  std::unique_lock<std::mutex> lock(winsim::Lock());
  winsim::LogHandleCall("FlushFileBuffers", file);
  if (winsim::Faulted("FlushFileBuffers")) return FALSE;
  std::shared_ptr<winsim::PortHandle> port = winsim::FindPort(file);
  if (!port) return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  std::shared_ptr<winsim::Device> device = port->device;
  std::shared_ptr<winsim::ThreadState> self = winsim::CurrentThread();
  const unsigned cancels = port->flushCancels;
  const unsigned syncCancels = self->syncCancels;
  auto ended = [&] {
    return port->closed || port->flushCancels != cancels ||
           self->syncCancels != syncCancels;
  };
  auto sent = [&] {
    if (ended()) return true;
    if (!device->transmitted.empty()) return false;
    for (const auto& request : device->requests) {
      if (request->op == winsim::Request::Op::kWrite) return false;
    }
    return true;
  };
  ++port->flushing;
  self->blocked = true;
  winsim::Changed().wait(lock, sent);
  self->blocked = false;
  --port->flushing;
  if (ended()) return winsim::FailWith(ERROR_OPERATION_ABORTED, FALSE);
  return TRUE;
}

// Looked up at run time by the addon (see modules.cc). Ends the blocking call
// the thread is in; with none, there is nothing to cancel, as on Windows.
extern "C" BOOL CancelSynchronousIo(HANDLE thread) {
  Guard guard(winsim::Lock());
  winsim::LogHandleCall("CancelSynchronousIo", thread);
  if (winsim::Faulted("CancelSynchronousIo")) return FALSE;
  std::shared_ptr<winsim::ThreadState> state = winsim::ThreadOf(thread);
  if (!state) return winsim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (!state->blocked) return winsim::FailWith(ERROR_NOT_FOUND, FALSE);
  ++state->syncCancels;
  winsim::Changed().notify_all();
  return TRUE;
}
