// The ports this addon opened, by fd, each from its open until its close.
//
// JavaScript names a port by its fd, and the system gives a closed fd's number
// to the next file opened. So each request claims its port's record when
// JavaScript calls, and touches the fd only under the record's lock and while
// the record is not closing; close marks the record at once, and then, under
// the lock, ends what is pending and closes the fd. A request that finds its
// port closed fails as cancelled when the close came after it, and as on a bad
// fd when the close came first. An fd that this addon did not open (the
// process's stdin, say) is never touched: its calls fail with EBADF.
#ifndef TARNWICK_UNIX_OPEN_PORTS_H_
#define TARNWICK_UNIX_OPEN_PORTS_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace tarnwick {

class Request;
using RequestRef = std::shared_ptr<Request>;

class OpenPort : public std::enable_shared_from_this<OpenPort> {
 public:
  OpenPort(int fd, uint64_t id) : fd(fd), id(id) {}

  const int fd;
  // The poller's name for the port: never reused, unlike the fd.
  const uint64_t id;

  // Guards everything below, and every call on the fd but a drain's.
  std::mutex mutex;
  // Set when close is called; read without the lock to refuse early.
  std::atomic<bool> closing{false};
  bool closed = false;
  // The device hung up (a USB adapter pulled, a pty's master closed): the
  // poller no longer watches it, so that it cannot wake the poller in a loop.
  bool gone = false;
  // What the poller watches the fd for now.
  uint32_t watched = 0;
  bool registered = false;
  std::deque<RequestRef> reads;
  std::deque<RequestRef> writes;
  std::deque<RequestRef> drains;
  // Waits for a change of the modem lines.
  std::deque<RequestRef> lineWaits;
};

using PortRecord = std::shared_ptr<OpenPort>;

// After a successful open, before the fd reaches JavaScript.
PortRecord AddOpenPort(int fd);

// A request's claim on the port its fd names, taken on the JavaScript thread
// when the request is made.
class PortClaim {
 public:
  explicit PortClaim(int32_t fd);
  PortClaim() = default;

  const PortRecord& record() const { return record_; }
  // What a call that cannot reach the port fails with.
  int ClosedCode() const;

 private:
  PortRecord record_;
  bool closedFirst_ = false;
};

// On the JavaScript thread, when close is called: false when a close has
// begun already.
bool BeginClose(const PortRecord& port);
bool IsClosing(const PortRecord& port);

// After BeginClose: ends every request pending on the port as cancelled,
// releases the lock, closes the fd and forgets it. Answers 0, or the errno of
// a close that failed.
int ClosePort(const PortRecord& port);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_OPEN_PORTS_H_
