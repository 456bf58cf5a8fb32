// read(fd, buffer, offset, bytesToRead, callback): ends as soon as bytes have
// arrived, with as many as there are, up to bytesToRead. They are read into a
// buffer of the request's own and copied into JavaScript's at the callback,
// so that JavaScript may do what it likes with its buffer meanwhile.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "addon/buffer.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/received.h"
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
  ReadRequest(const Napi::Function& callback, const Napi::Object& buffer, int32_t fd,
              std::unique_ptr<uint8_t[]> received, uint64_t offset, uint64_t bytesToRead)
      : Request(callback, fd, "ReadRequest", kRead, buffer),
        received_(std::move(received)),
        offset_(offset),
        bytesToRead_(bytesToRead) {}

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
  void Begin() override {
    // Nothing to read touches nothing, and still calls back after read returns.
    if (bytesToRead_ == 0) {
      Finish();
      return;
    }
    Enqueue(&OpenPort::reads);
  }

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
  int32_t fd = RequireFd(info, 0, message::kFirstFd);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer, message::kSecondBuffer);
  int64_t offset = RequireCount(info, 2, message::kThirdInt, message::kOffsetNegative);
  int64_t bytesToRead =
      RequireCount(info, 3, message::kFourthInt, message::kBytesToReadNegative);
  // Both are at least 0, so the sum cannot wrap.
  if (static_cast<uint64_t>(bytesToRead) + static_cast<uint64_t>(offset) >
      bytes.byteCount) {
    ThrowTypeError(info.Env(), message::kReadRange);
  }
  Napi::Function callback = RequireFunction(info, 4, message::kFifthFunction);
  std::unique_ptr<uint8_t[]> received(new (std::nothrow) uint8_t[bytesToRead]);
  if (!received) throw Napi::Error::New(info.Env(), "Reading from port: out of memory");
  return Request::Start(
      info.Env(), std::make_shared<ReadRequest>(callback, buffer, fd, std::move(received),
                                                offset, bytesToRead));
}

}  // namespace tarnwick
