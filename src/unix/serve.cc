// Running a port's queues of reads and writes, from the JavaScript thread
// when a request comes and from the poller's thread when the fd is ready.
#include <cerrno>
#include <deque>
#include <vector>

#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kGone =
    "the device has gone away (unplugged, or its far end closed)";

// The codes of a device that is no longer there, rather than of one call.
bool IsGone(int code) { return code == EIO || code == ENXIO || code == ENODEV; }

void FailAll(std::deque<RequestRef>& queue, int code) {
  std::vector<RequestRef> ended(queue.begin(), queue.end());
  queue.clear();
  for (const RequestRef& request : ended) {
    if (IsGone(code)) {
      request->Fail(request->label, code, kGone);
    } else {
      request->Fail(request->label, code);
    }
    request->Finish();
  }
}

// Answers the errno of a device gone away, or 0.
int RunQueue(std::deque<RequestRef>& queue, int fd) {
  while (!queue.empty()) {
    RequestRef request = queue.front();
    int code = request->Transfer(fd);
    if (code == EAGAIN) return 0;
    queue.pop_front();
    if (code != 0) {
      if (IsGone(code)) {
        request->Fail(request->label, code, kGone);
      } else {
        request->Fail(request->label, code);
      }
    }
    request->Finish();
    if (IsGone(code)) return code;
  }
  return 0;
}

}  // namespace

void FailPending(OpenPort& port, int code) {
  FailAll(port.reads, code);
  FailAll(port.writes, code);
}

void Serve(OpenPort& port) {
  if (port.closed) return;
  int gone = RunQueue(port.reads, port.fd);
  if (gone == 0) gone = RunQueue(port.writes, port.fd);
  if (gone != 0) port.gone = true;
  // A device that has hung up is watched no more, since its fd would wake the
  // poller again and again: what still waits on it now ends.
  if (port.gone) {
    FailPending(port, gone != 0 ? gone : EIO);
    Unwatch(port);
    return;
  }
  if (port.reads.empty() && port.writes.empty()) {
    // Still watched for nothing, so that a hang-up marks the port gone.
    if (port.registered) WatchFd(port, false, false);
    return;
  }
  int failed = WatchFd(port, !port.reads.empty(), !port.writes.empty());
  if (failed != 0) FailPending(port, failed);
}

void Unwatch(OpenPort& port) {
  if (port.registered) UnwatchFd(port);
}

}  // namespace tarnwick
