// The base of every queued request record. A record is made on the JavaScript
// thread once its arguments have passed, runs Execute on a worker of the
// host's pool, calls back on the JavaScript thread and is then destroyed.
#ifndef TARNWICK_ADDON_BATON_H_
#define TARNWICK_ADDON_BATON_H_

#include <napi.h>

#include <cstdint>
#include <memory>
#include <string>

#include "addon/comm_error.h"

namespace tarnwick {

class Baton : public Napi::AsyncWorker {
 public:
  // Queues the record. Until then the entry holds it in a unique_ptr, so a
  // throwing option getter releases it without a callback.
  template <typename T>
  static void Submit(std::unique_ptr<T> baton) {
    baton.release()->Napi::AsyncWorker::Queue();
  }

 protected:
  // `className` names the async resource: "node-tarnwick:" + className.
  Baton(const Napi::Function& callback, const char* className);

  // Formats `label` with the system's `code` into errorText and makes that the
  // record's error. Call it with the code taken right after the failure
  // (GetLastError(), errno).
  void Fail(const char* label, uint32_t code);

  // The success completion that most records share: the callback gets null.
  void OnOK() override;
  // The usual error callback, after AddErrorCode on the Error.
  void OnError(const Napi::Error& error) override;
  // Calls back with null and `result`. Answers false when the callback could
  // not take the result: the environment is being torn down and runs no more
  // JavaScript, or began to stop while the callback ran and cut it short. A
  // record that hands something over in `result` must then release it
  // itself. An exception the callback threw passes on as usual.
  bool CallBack(Napi::Value result);

  ErrorText errorText = {};

 private:
  uint32_t code_ = 0;
};

// A baton of a port that open answered: the fd is the port's, and the claim
// on the port's record (each system's PortClaim) is taken when JavaScript
// calls, so that a close that begins before Execute keeps Execute off
// whatever gets the fd next.
template <typename Claim, int32_t kNoFd>
class ClaimingBaton : public Baton {
 public:
  // On the JavaScript thread, before the record is queued.
  void ForPort(int32_t value) {
    fd = value;
    port_ = Claim(value);
  }

  // kNoFd until the entry stores the argument.
  int32_t fd = kNoFd;

 protected:
  using Baton::Baton;

  Claim port_;
};

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_BATON_H_
