#include "unix/open_ports.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

// Used from the JavaScript threads, the host's pool and the poller's thread.
// Both live as long as the process: a thread of ours may still use them while
// the process exits.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::unordered_map<int, PortRecord>& Table() {
  static auto* table = new std::unordered_map<int, PortRecord>;
  return *table;
}

uint64_t nextId = 1;  // under TableLock

}  // namespace

PortRecord AddOpenPort(int fd) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto port = std::make_shared<OpenPort>(fd, nextId++);
  Table()[fd] = port;
  return port;
}

PortClaim::PortClaim(int32_t fd) {
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(fd);
    if (it != Table().end()) record_ = it->second;
  }
  closedFirst_ = record_ && record_->closing.load();
}

int PortClaim::ClosedCode() const { return record_ && !closedFirst_ ? ECANCELED : EBADF; }

bool BeginClose(const PortRecord& port) { return !port->closing.exchange(true); }

bool IsClosing(const PortRecord& port) { return port->closing.load(); }

int ClosePort(const PortRecord& port) {
  std::vector<RequestRef> pending;
  {
    std::lock_guard<std::mutex> guard(port->mutex);
    port->closed = true;
    Unwatch(*port);
    for (auto* queue : {&port->reads, &port->writes, &port->drains, &port->lineWaits}) {
      for (RequestRef& request : *queue) pending.push_back(std::move(request));
      queue->clear();
    }
    // The device opens again at once for whoever comes next, even while the
    // close below waits for the driver to send what it holds.
    ioctl(port->fd, TIOCNXCL);
    flock(port->fd, LOCK_UN);
  }
  {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(port->fd);
    if (it != Table().end() && it->second == port) Table().erase(it);
  }
  for (const RequestRef& request : pending) {
    request->Cancel();
    request->Fail(request->label, ECANCELED);
    request->Finish();
  }
  // No call reaches the fd after this: every one looks at `closed` first,
  // under the lock. A close the system interrupts has closed the fd all the
  // same on Linux, so it is not made again.
  int closed = close(port->fd);
  return closed == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace tarnwick
