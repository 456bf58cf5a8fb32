// read(fd, buffer, offset, bytesToRead, callback): waits for the first byte,
// then takes at once whatever else has arrived, up to bytesToRead, into the
// buffer at offset.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "io/buffer.h"
#include "io/io_request.h"

namespace tarnwick {
namespace {

// Stage 1 waits for one byte with no time-out; stage 2 returns at once with
// what the driver holds, even nothing. Both keep the write time-outs at 0.
constexpr COMMTIMEOUTS kFirstByte = {0, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kWhatHasArrived = {MAXDWORD, 0, 0, 0, 0};

class ReadRequest : public IoRequest {
 public:
  ReadRequest(const Napi::Function& callback, const Napi::Object& buffer, int32_t fd,
              uint8_t* data, int64_t offset, int64_t bytesToRead)
      : IoRequest(callback, buffer, fd, "ReadRequest", "Reading from COM port"),
        data(data),
        bytesToRead(bytesToRead),
        offset(offset) {}

  uint8_t* const data;
  uint64_t receivedCount = 0;
  int64_t bytesToRead;  // still wanted
  int64_t offset;       // where the next byte goes

  void Took(DWORD count) {
    bytesToRead -= count;
    receivedCount += count;
  }
};

bool SetTimeouts(ReadRequest* request, COMMTIMEOUTS timeouts) {
  if (SetCommTimeouts(request->Handle(), &timeouts)) return true;
  request->Fail("Setting COM timeout (SetCommTimeouts)", GetLastError());
  return false;
}

// Stage 2, still inside the routine: one read for the rest, on the same
// OVERLAPPED, now with an event of its own to wait on.
void ReadWhatHasArrived(ReadRequest* request) {
  if (request->Abandoned() || !SetTimeouts(request, kWhatHasArrived)) return;
  request->overlapped = OVERLAPPED{};
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Without an event the wait below would fall back on the port handle, which
  // any other request on the port also signals: it could return with this
  // read still in flight. The read answers what the first stage took instead.
  if (event == nullptr) return;
  request->overlapped.hEvent = event;
  DWORD read = 0;
  // On a handle opened for overlapped I/O, FALSE with ERROR_IO_PENDING means
  // the read is under way, not that it failed.
  if (ReadFile(request->Handle(), request->data + request->offset,
               static_cast<DWORD>(request->bytesToRead), &read, &request->overlapped)) {
    request->Took(read);
  } else if (DWORD code = GetLastError(); code != ERROR_IO_PENDING) {
    request->Fail("Reading from COM port (ReadFile)", code);
  } else {
    if (request->Abandoned()) request->CancelOwn();
    if (GetOverlappedResult(request->Handle(), &request->overlapped, &read, TRUE)) {
      request->Took(read);
    } else {
      request->Fail("Reading from COM port (GetOverlappedResult)", GetLastError());
    }
  }
  CloseHandle(event);
}

// Run by Windows on the request's thread, inside its alertable wait, once the
// one-byte read has ended. Every path finishes the request.
void WINAPI ReadIOCompletion(DWORD code, DWORD, LPOVERLAPPED overlapped) {
  auto* request = static_cast<ReadRequest*>(overlapped->hEvent);
  request->RoutineRan();
  request->finished = true;
  if (code != ERROR_SUCCESS) {
    request->Fail("Reading from COM port (ReadIOCompletion)", code);
    return;
  }
  DWORD read = 0;
  if (!GetOverlappedResult(request->Handle(), overlapped, &read, TRUE)) {
    request->Fail("Reading from COM port (GetOverlappedResult)", GetLastError());
    return;
  }
  request->Took(read);
  request->offset += read;
  // A first read that ended with no byte still goes on to take what is there.
  if (request->bytesToRead > 0) ReadWhatHasArrived(request);
}

DWORD WINAPI RunReadLoop(LPVOID parameter) {
  ReadRequest* request = RequestOf<ReadRequest>(parameter);
  request->overlapped = OVERLAPPED{};
  while (!request->finished && !request->Abandoned()) {
    if (!SetTimeouts(request, kFirstByte)) break;
    // ReadFileEx does not use hEvent, so it carries the request to the routine.
    request->overlapped.hEvent = request;
    SetLastError(ERROR_SUCCESS);
    // One byte, whatever was asked for: the read ends at the first byte.
    BOOL issued = ReadFileEx(request->Handle(), request->data + request->offset, 1,
                             &request->overlapped, ReadIOCompletion);
    // Any code left counts as failure, also after TRUE.
    DWORD code = GetLastError();
    if (!request->AwaitRoutine(issued, code)) {
      request->Fail("Reading from COM port (ReadFileEx)", code);
      break;
    }
  }
  EndIoThread(parameter);
}

IoArguments ReadResults(Napi::Env env, IoRequest& request) {
  if (request.Failed()) return {request.ErrorValue(env).Value(), env.Undefined()};
  // The count as a signed 32-bit number, as JavaScript has always seen it.
  auto count = static_cast<int32_t>(static_cast<ReadRequest&>(request).receivedCount);
  return {env.Null(), Napi::Number::New(env, count)};
}

// The async callback, on the JavaScript thread of the request's environment.
void FinishRead(uv_async_t* async) { FinishIo(async, ReadResults); }

// A number argument as a 64-bit integer; a negative one would make the read
// store before the buffer, or ask the driver for billions of bytes.
int64_t RequireCount(const Napi::CallbackInfo& info, size_t index, const char* message,
                     const char* negative) {
  int64_t value = RequireNumber(info, index, message).ToNumber().Int64Value();
  if (value < 0) ThrowTypeError(info.Env(), negative);
  return value;
}

}  // namespace

Napi::Value Read(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstFd);
  Napi::Object buffer = RequireBuffer(info, 1, message::kSecondBuffer);
  BufferBytes bytes = LocateBuffer(buffer);
  int64_t offset = RequireCount(info, 2, message::kThirdInt, message::kOffsetNegative);
  int64_t bytesToRead =
      RequireCount(info, 3, message::kFourthInt, message::kBytesToReadNegative);
  // Both are at least 0, so the sum cannot wrap.
  if (static_cast<uint64_t>(bytesToRead) + static_cast<uint64_t>(offset) >
      bytes.byteCount) {
    ThrowTypeError(info.Env(), message::kReadRange);
  }
  Napi::Function callback = RequireFunction(info, 4, message::kFifthFunction);
  auto request = std::make_unique<ReadRequest>(callback, buffer, fd, bytes.data, offset,
                                               bytesToRead);
  // Nothing to read touches nothing, and still calls back after read returns.
  LPTHREAD_START_ROUTINE procedure = bytesToRead == 0 ? nullptr : RunReadLoop;
  return StartIo(info.Env(), std::move(request), procedure, FinishRead);
}

}  // namespace tarnwick
