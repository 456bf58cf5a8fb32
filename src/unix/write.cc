// write(fd, buffer, callback): sends every byte of the buffer. The bytes are
// copied at the call, so JavaScript may change, detach or drop the buffer as
// soon as write returns; a write the driver takes in part goes on with the
// rest when the fd is ready again.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "addon/entries.h"
#include "addon/transfer_arguments.h"
#include "unix/poller.h"
#include "unix/request.h"

namespace tarnwick {
namespace {

constexpr const char* kWrite = "Writing to port (write)";

class WriteRequest : public Request {
 public:
  explicit WriteRequest(WriteArguments write)
      : Request(write.callback, write.fd, "WriteRequest", kWrite),
        data_(std::move(write.data)),
        byteCount_(write.byteCount) {}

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
  void Begin() override { BeginTransfer(&OpenPort::writes, byteCount_); }

  void Abandon() override { Withdraw(&OpenPort::writes); }

  const std::unique_ptr<uint8_t[]> data_;
  const uint64_t byteCount_;
  uint64_t sentCount_ = 0;
};

}  // namespace

Napi::Value Write(const Napi::CallbackInfo& info) {
  return Request::Start(info.Env(), std::make_shared<WriteRequest>(TakeWriteArguments(
                                        info, "Writing to port: out of memory")));
}

}  // namespace tarnwick
