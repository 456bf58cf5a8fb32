// write(fd, buffer, callback): sends every byte of the buffer, on a thread of
// its own. The bytes are copied at the call, so JavaScript may change, detach
// or drop the buffer as soon as write returns.
#include <memory>

#include "addon/entries.h"
#include "addon/transfer_arguments.h"
#include "win/io/io_request.h"

namespace tarnwick {
namespace {

constexpr const char* kWriteFileEx = "Writing to COM port (WriteFileEx)";
constexpr const char* kGetOverlappedResult = "Writing to COM port (GetOverlappedResult)";

class WriteRequest : public IoRequest {
 public:
  explicit WriteRequest(WriteArguments write)
      : IoRequest(write.callback, write.fd, "WriteRequest", "Writing to COM port"),
        data(std::move(write.data)),
        byteCount(write.byteCount) {}

  const std::unique_ptr<uint8_t[]> data;
  const uint64_t byteCount;
  uint64_t sentCount = 0;

 private:
  void Work() override;
};

// Run by Windows on the request's thread, inside its alertable wait. The
// routine's own code and count are not used: GetOverlappedResult decides.
void WINAPI WriteCompletionRoutine(DWORD, DWORD, LPOVERLAPPED overlapped) {
  auto* request = static_cast<WriteRequest*>(overlapped->hEvent);
  request->RoutineRan();
  DWORD written = 0;
  BOOL done = FALSE;
  bool asked = request->OnPort(kGetOverlappedResult, [&] {
    done = GetOverlappedResult(request->Handle(), overlapped, &written, TRUE);
    if (!done) request->Fail(kGetOverlappedResult, GetLastError());
  });
  if (!asked || !done) {
    request->finished = true;
    return;
  }
  // A driver may take part of the bytes, or none: the loop writes the rest.
  request->sentCount += written;
  if (request->sentCount >= request->byteCount) request->finished = true;
}

void WriteRequest::Work() {
  // WriteFileEx does not use hEvent, so it carries the request to the routine.
  overlapped = OVERLAPPED{};
  overlapped.hEvent = this;
  while (!finished && !Abandoned()) {
    // The whole remainder each time, as much of it as one call can take.
    uint64_t remainder = byteCount - sentCount;
    DWORD count = remainder > MAXDWORD ? MAXDWORD : static_cast<DWORD>(remainder);
    BOOL issued = FALSE;
    DWORD code = ERROR_SUCCESS;
    bool asked = OnPort(kWriteFileEx, [&] {
      SetLastError(ERROR_SUCCESS);
      issued = WriteFileEx(Handle(), data.get() + sentCount, count, &overlapped,
                           WriteCompletionRoutine);
      // Any code left counts as failure, also after TRUE.
      code = GetLastError();
    });
    if (!asked) break;
    if (!AwaitRoutine(issued, code)) {
      Fail(kWriteFileEx, code);
      break;
    }
  }
}

}  // namespace

Napi::Value Write(const Napi::CallbackInfo& info) {
  return IoRequest::Start(info.Env(), std::make_unique<WriteRequest>(TakeWriteArguments(
                                          info, "Writing to COM port: out of memory")));
}

}  // namespace tarnwick
