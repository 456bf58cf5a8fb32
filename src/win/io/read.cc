// read(fd, buffer, offset, bytesToRead, callback): waits for the first byte,
// then takes at once whatever else has arrived, up to bytesToRead. The driver
// stores into memory of the request's own; the bytes go into the buffer at
// offset on the JavaScript thread, just before the callback, so JavaScript may
// detach or resize the buffer meanwhile without the driver writing into
// memory that is no longer the buffer's.
#include <memory>

#include "addon/entries.h"
#include "addon/received.h"
#include "addon/transfer_arguments.h"
#include "win/io/io_request.h"

namespace tarnwick {
namespace {

constexpr const char* kSetCommTimeouts = "Setting COM timeout (SetCommTimeouts)";
constexpr const char* kReadFileEx = "Reading from COM port (ReadFileEx)";
constexpr const char* kReadIOCompletion = "Reading from COM port (ReadIOCompletion)";
constexpr const char* kGetOverlappedResult =
    "Reading from COM port (GetOverlappedResult)";
constexpr const char* kReadFile = "Reading from COM port (ReadFile)";
constexpr const char* kDetached =
    "Reading from COM port: the buffer was detached while the read was pending";
constexpr const char* kTooShort =
    "Reading from COM port: the buffer became too short while the read was pending";

// Stage 1 waits for one byte with no time-out; stage 2 returns at once with
// what the driver holds, even nothing. Both keep the write time-outs at 0.
constexpr COMMTIMEOUTS kFirstByte = {0, 0, 0, 0, 0};
constexpr COMMTIMEOUTS kWhatHasArrived = {MAXDWORD, 0, 0, 0, 0};

class ReadRequest : public IoRequest {
 public:
  explicit ReadRequest(ReadArguments read)
      : IoRequest(read.callback, read.fd, "ReadRequest", "Reading from COM port",
                  read.buffer),
        received(std::move(read.received)),
        offset(read.offset),
        bytesToRead(read.bytesToRead) {}

  const std::unique_ptr<uint8_t[]> received;
  const uint64_t offset;  // where the bytes go in the buffer
  uint64_t bytesToRead;   // still wanted
  uint64_t receivedCount = 0;

  uint8_t* Next() const { return received.get() + receivedCount; }
  void Took(DWORD count) {
    bytesToRead -= count;
    receivedCount += count;
  }
  bool SetTimeouts(COMMTIMEOUTS timeouts) {
    if (SetCommTimeouts(Handle(), &timeouts)) return true;
    Fail(kSetCommTimeouts, GetLastError());
    return false;
  }
  bool NothingMoreQueued() const;
  void ReadWhatHasArrived();

 private:
  void Work() override;
  IoArguments Results(Napi::Env env) override;
};

// Whether the driver holds no byte beyond the first: then the second stage,
// which would answer nothing at once, is not needed. Where the driver cannot
// tell, the second stage goes ahead. Some drivers (Wine's on a pty) leave an
// immediate read pending while nothing is queued, until the next byte; asking
// first keeps such a read from holding back the end of a burst.
bool ReadRequest::NothingMoreQueued() const {
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(Handle(), &errors, &status) && status.cbInQue == 0;
}

// Stage 2, still inside the routine and with the port held: one read for the
// rest, on the same OVERLAPPED, now with an event of its own to wait on. Its
// wait ends at once on Windows; under a driver that waits for a byte, close's
// cancellation ends it.
void ReadRequest::ReadWhatHasArrived() {
  if (Abandoned() || !SetTimeouts(kWhatHasArrived)) return;
  overlapped = OVERLAPPED{};
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Without an event the wait below would fall back on the port handle, which
  // any other request on the port also signals: it could return with this
  // read still in flight. The read answers what the first stage took instead.
  if (event == nullptr) return;
  overlapped.hEvent = event;
  DWORD read = 0;
  // On a handle opened for overlapped I/O, FALSE with ERROR_IO_PENDING means
  // the read is under way, not that it failed.
  if (ReadFile(Handle(), Next(), static_cast<DWORD>(bytesToRead), &read, &overlapped)) {
    Took(read);
  } else if (DWORD code = GetLastError(); code != ERROR_IO_PENDING) {
    Fail(kReadFile, code);
  } else {
    if (Abandoned()) CancelOwnOnPort();
    if (GetOverlappedResult(Handle(), &overlapped, &read, TRUE)) {
      Took(read);
    } else {
      Fail(kGetOverlappedResult, GetLastError());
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
    request->Fail(kReadIOCompletion, code);
    return;
  }
  request->OnPort(kGetOverlappedResult, [&] {
    DWORD read = 0;
    if (!GetOverlappedResult(request->Handle(), overlapped, &read, TRUE)) {
      request->Fail(kGetOverlappedResult, GetLastError());
      return;
    }
    request->Took(read);
    // A first read that ended with no byte still goes on to take what is there.
    if (request->bytesToRead > 0 && !request->NothingMoreQueued()) {
      request->ReadWhatHasArrived();
    }
  });
}

void ReadRequest::Work() {
  overlapped = OVERLAPPED{};
  while (!finished && !Abandoned()) {
    BOOL issued = FALSE;
    DWORD code = ERROR_SUCCESS;
    bool timed = false;
    bool asked = OnPort(kSetCommTimeouts, [&] {
      timed = SetTimeouts(kFirstByte);
      if (!timed) return;
      // ReadFileEx does not use hEvent, so it carries the request to the
      // routine.
      overlapped.hEvent = this;
      SetLastError(ERROR_SUCCESS);
      // One byte, whatever was asked for: the read ends at the first byte.
      issued = ReadFileEx(Handle(), Next(), 1, &overlapped, ReadIOCompletion);
      // Any code left counts as failure, also after TRUE.
      code = GetLastError();
    });
    if (!asked || !timed) break;
    if (!AwaitRoutine(issued, code)) {
      Fail(kReadFileEx, code);
      break;
    }
  }
}

IoArguments ReadRequest::Results(Napi::Env env) {
  if (!Failed() && receivedCount > 0) {
    // The buffer as it is now: JavaScript may have detached or resized it.
    Delivery delivered = DeliverReceived(Kept(), offset, received.get(), receivedCount);
    if (delivered == Delivery::kDetached) {
      FailWithText(kDetached);
    } else if (delivered == Delivery::kTooShort) {
      FailWithText(kTooShort);
    }
  }
  if (Failed()) return {ErrorValue(env), env.Undefined()};
  // The count as a signed 32-bit number, as JavaScript has always seen it.
  auto count = static_cast<int32_t>(receivedCount);
  return {env.Null(), Napi::Number::New(env, count)};
}

}  // namespace

Napi::Value Read(const Napi::CallbackInfo& info) {
  auto request = std::make_unique<ReadRequest>(
      TakeReadArguments(info, "Reading from COM port: out of memory"));
  // Nothing to read touches nothing, and still calls back after read returns.
  bool onThread = request->bytesToRead > 0;
  return IoRequest::Start(info.Env(), std::move(request), onThread);
}

}  // namespace tarnwick
