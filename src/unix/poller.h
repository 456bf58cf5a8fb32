// The one thread of the process that waits for ports to be ready, and what
// it does then. Reads and writes are non-blocking: a request first tries its
// transfer at once on the JavaScript thread, and only a request that must
// wait makes the poller watch its fd, for as long as requests wait.
#ifndef TARNWICK_UNIX_POLLER_H_
#define TARNWICK_UNIX_POLLER_H_

#include "unix/open_ports.h"

namespace tarnwick {

// Under the port's lock, with the request queued on it: runs the port's
// queues as far as the fd allows, then watches the fd for what still waits.
void Serve(OpenPort& port);

// Under the port's lock: the poller no longer watches the fd.
void Unwatch(OpenPort& port);

// Under the port's lock: every read and write pending ends with `code`.
void FailPending(OpenPort& port, int code);

// The system's part (poller_linux.cc: epoll), each under the port's lock.
// Watch answers 0 or an errno; `readable`/`writable` say what for.
int WatchFd(OpenPort& port, bool readable, bool writable);
void UnwatchFd(OpenPort& port);

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_POLLER_H_
