// write(fd, buffer, callback): sends every byte of the buffer. The bytes are
// copied at the call, so JavaScript may change, detach or drop the buffer as
// soon as write returns; a write the driver takes in part goes on with the
// rest when the fd is ready again.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "addon/buffer.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kWrite = "Writing to port (write)";

class WriteRequest : public Request {
 public:
  WriteRequest(const Napi::Function& callback, int32_t fd,
               std::unique_ptr<uint8_t[]> data, uint64_t byteCount)
      : Request(callback, fd, "WriteRequest", kWrite),
        data_(std::move(data)),
        byteCount_(byteCount) {}

  int Transfer(int portFd) override {
    while (sentCount_ < byteCount_) {
      ssize_t count = write(portFd, data_.get() + sentCount_, byteCount_ - sentCount_);
      if (count >= 0) {
        sentCount_ += static_cast<uint64_t>(count);
        // A driver that takes nothing without saying EAGAIN is waited for.
        if (count == 0) return EAGAIN;
      } else if (errno == EWOULDBLOCK) {
        return EAGAIN;
      } else if (errno != EINTR) {
        return errno;
      }
    }
    return 0;
  }

 private:
  void Begin() override {
    // Nothing to send: done, after write has returned, as any write.
    if (byteCount_ == 0) {
      Finish();
      return;
    }
    Enqueue(&OpenPort::writes);
  }

  void Abandon() override { Withdraw(&OpenPort::writes); }

  const std::unique_ptr<uint8_t[]> data_;
  const uint64_t byteCount_;
  uint64_t sentCount_ = 0;
};

}  // namespace

Napi::Value Write(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer, message::kSecondBuffer);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes.byteCount]);
  if (!copy) throw Napi::Error::New(info.Env(), "Writing to port: out of memory");
  if (bytes.byteCount > 0) std::memcpy(copy.get(), bytes.data, bytes.byteCount);
  return Request::Start(info.Env(), std::make_shared<WriteRequest>(
                                        callback, fd, std::move(copy), bytes.byteCount));
}

}  // namespace tarnwick
