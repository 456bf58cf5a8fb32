// The base of the requests that wait with no bound (a drain, a wait for the
// modem lines): each runs on a thread of its own rather than on the host's
// pool, on a duplicate of the port's fd that no close of the port's fd can
// turn into another file. Close and a Worker's end call Cancel, which must
// make Wait return soon.
#ifndef TARNWICK_UNIX_THREAD_REQUEST_H_
#define TARNWICK_UNIX_THREAD_REQUEST_H_

#include <napi.h>

#include <cstdint>
#include <deque>

#include "unix/request.h"

namespace tarnwick {

class ThreadRequest : public Request {
 public:
  ~ThreadRequest() override;

 protected:
  // `operation` names what the request does ("Draining port"), for the
  // failures of the dup and the thread's start; it waits in `queue` of its
  // port while its thread runs.
  ThreadRequest(const Napi::Function& callback, int32_t fd, const char* className,
                const char* operation, const char* label,
                std::deque<RequestRef> OpenPort::*queue);

  // On the request's thread, on the duplicate fd: 0, or the errno that the
  // request fails with under `failedCall`.
  virtual int Wait(int fd) = 0;

  // The label of a failure that Wait answers: `label` unless Wait says
  // otherwise.
  const char* failedCall;

 private:
  void Begin() final;
  void Abandon() final;
  static void Run(void* data);
  void Ended(int code);

  const char* operation_;
  std::deque<RequestRef> OpenPort::*queue_;
  int own_ = -1;
};

}  // namespace tarnwick

#endif  // TARNWICK_UNIX_THREAD_REQUEST_H_
