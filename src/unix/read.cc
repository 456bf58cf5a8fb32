// read(fd, buffer, offset, bytesToRead, callback): ends as soon as bytes have
// arrived, with as many as there are, up to bytesToRead. They are read into a
// buffer of the request's own and copied into JavaScript's at the callback,
// so that JavaScript may do what it likes with its buffer meanwhile.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "addon/entries.h"
#include "addon/received.h"
#include "addon/transfer_arguments.h"
#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kRead = "Reading from port (read)";
constexpr const char* kDetached =
    "Reading from port: the buffer was detached while the read was pending";
constexpr const char* kTooShort =
    "Reading from port: the buffer became too short while the read was pending";

class ReadRequest : public Request {
 public:
  explicit ReadRequest(ReadArguments read)
      : Request(read.callback, read.fd, "ReadRequest", kRead, read.buffer),
        received_(std::move(read.received)),
        offset_(read.offset),
        bytesToRead_(read.bytesToRead) {}

  int Transfer(int portFd) override {
    for (;;) {
      ssize_t count = read(portFd, received_.get(), bytesToRead_);
      if (count > 0) {
        receivedCount_ = static_cast<uint64_t>(count);
        return 0;
      }
      // End of file on a terminal: it has hung up.
      if (count == 0) return EIO;
      if (errno == EWOULDBLOCK) return EAGAIN;
      if (errno != EINTR) return errno;
    }
  }

 private:
  void Begin() override { BeginTransfer(&OpenPort::reads, bytesToRead_); }

  void Abandon() override { Withdraw(&OpenPort::reads); }

  IoArguments Results(Napi::Env env) override {
    if (!Failed() && receivedCount_ > 0) {
      Delivery delivered =
          DeliverReceived(Kept(), offset_, received_.get(), receivedCount_);
      if (delivered == Delivery::kDetached) FailWithText(kDetached);
      if (delivered == Delivery::kTooShort) FailWithText(kTooShort);
    }
    if (Failed()) return {ErrorValue(env), env.Undefined()};
    // The count as a signed 32-bit number, as JavaScript has always seen it.
    return {env.Null(), Napi::Number::New(env, static_cast<int32_t>(receivedCount_))};
  }

  const std::unique_ptr<uint8_t[]> received_;
  const uint64_t offset_;
  const uint64_t bytesToRead_;
  uint64_t receivedCount_ = 0;
};

}  // namespace

Napi::Value Read(const Napi::CallbackInfo& info) {
  return Request::Start(info.Env(), std::make_shared<ReadRequest>(TakeReadArguments(
                                        info, "Reading from port: out of memory")));
}

}  // namespace tarnwick
