// write(fd, buffer, callback): sends every byte of the buffer, on a thread of
// its own, straight from the buffer's memory.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "io/buffer.h"
#include "io/io_request.h"

namespace tarnwick {
namespace {

class WriteRequest : public IoRequest {
 public:
  WriteRequest(const Napi::Function& callback, const Napi::Object& buffer, int32_t fd,
               const BufferBytes& bytes)
      : IoRequest(callback, buffer, fd, "WriteRequest", "Writing to COM port"),
        data(bytes.data),
        byteCount(bytes.byteCount) {}

  const uint8_t* const data;
  const uint64_t byteCount;
  uint64_t sentCount = 0;
};

// Run by Windows on the request's thread, inside its alertable wait. The
// routine's own code and count are not used: GetOverlappedResult decides.
void WINAPI WriteCompletionRoutine(DWORD, DWORD, LPOVERLAPPED overlapped) {
  auto* request = static_cast<WriteRequest*>(overlapped->hEvent);
  request->RoutineRan();
  DWORD written = 0;
  if (!GetOverlappedResult(request->Handle(), overlapped, &written, TRUE)) {
    request->Fail("Writing to COM port (GetOverlappedResult)", GetLastError());
    request->finished = true;
    return;
  }
  // A driver may take part of the bytes, or none: the loop writes the rest.
  request->sentCount += written;
  if (request->sentCount >= request->byteCount) request->finished = true;
}

DWORD WINAPI RunWriteLoop(LPVOID parameter) {
  WriteRequest* request = RequestOf<WriteRequest>(parameter);
  // WriteFileEx does not use hEvent, so it carries the request to the routine.
  request->overlapped = OVERLAPPED{};
  request->overlapped.hEvent = request;
  while (!request->finished && !request->Abandoned()) {
    // The whole remainder each time, as much of it as one call can take.
    uint64_t remainder = request->byteCount - request->sentCount;
    DWORD count = remainder > MAXDWORD ? MAXDWORD : static_cast<DWORD>(remainder);
    SetLastError(ERROR_SUCCESS);
    BOOL issued = WriteFileEx(request->Handle(), request->data + request->sentCount,
                              count, &request->overlapped, WriteCompletionRoutine);
    // Any code left counts as failure, also after TRUE.
    DWORD code = GetLastError();
    if (!request->AwaitRoutine(issued, code)) {
      request->Fail("Writing to COM port (WriteFileEx)", code);
      break;
    }
  }
  EndIoThread(parameter);
}

IoArguments WriteResults(Napi::Env env, IoRequest& request) {
  if (request.Failed()) return {request.ErrorValue(env).Value()};
  return {env.Null()};
}

// The async callback, on the JavaScript thread of the request's environment.
void FinishWrite(uv_async_t* async) { FinishIo(async, WriteResults); }

}  // namespace

Napi::Value Write(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);
  return StartIo(info.Env(), std::make_unique<WriteRequest>(callback, buffer, fd, bytes),
                 RunWriteLoop, FinishWrite);
}

}  // namespace tarnwick
