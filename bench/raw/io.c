// One write and one read call of the addon, with the same Windows calls in
// the same order: WriteFileEx of the whole remainder and an alertable sleep;
// a one-byte ReadFileEx under zero time-outs, then, when ClearCommError says
// more is queued, one ReadFile of what has arrived under the return-at-once
// time-outs.
#include "raw.h"

// Carries out one write or one read on a port opened for overlapped I/O, on a thread that RunCall
// supplies. The thread procedure issues the request and sleeps alertably; the completion routine
// then runs on that same thread, so the shared call record needs no lock. The record lives on the
// caller's stack, which holds because RunCall returns only after the procedure has ended.
typedef struct {
  HANDLE port;
  uint8_t* data;
  uint64_t count;
  uint64_t done;
  int finished;
  int failed;
  OVERLAPPED overlapped;
} Call;

static void WINAPI WriteRoutine(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  (void)code;
  (void)count;
  // WriteFileEx and ReadFileEx leave hEvent to the caller, so it carries the call record to the
  // routine.
  Call* call = (Call*)overlapped->hEvent;
  DWORD written = 0;
  if (!GetOverlappedResult(call->port, overlapped, &written, TRUE)) {
    Report("GetOverlappedResult", GetLastError());
    call->failed = call->finished = 1;
    return;
  }
  call->done += written;
  // After a partial write finished stays 0, and WriteThread sends the remainder from data + done.
  if (call->done >= call->count) call->finished = 1;
}

static DWORD WINAPI WriteThread(LPVOID argument) {
  Call* call = (Call*)argument;
  call->overlapped.hEvent = call;
  while (!call->finished) {
    // Cleared first so that a code left by an earlier call is not taken for a failure of this one.
    SetLastError(ERROR_SUCCESS);
    WriteFileEx(call->port, call->data + call->done, (DWORD)(call->count - call->done),
                &call->overlapped, WriteRoutine);
    DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) {
      Report("WriteFileEx", code);
      call->failed = 1;
      break;
    }
    // The completion routine can run only during an alertable wait; with FALSE here the thread
    // would sleep forever.
    SleepEx(INFINITE, TRUE);
  }
  return 0;
}

int WriteAll(HANDLE port, const uint8_t* data, DWORD count, int inlineCall) {
  Call call = {port, (uint8_t*)data, count, 0, 0, 0, {0}};
  RunCall(WriteThread, &call, inlineCall);
  return !call.failed;
}

// All zeros means no time-out, so the first read waits until a byte comes. MAXDWORD with zero
// totals makes a read return at once with what is already queued.
static const COMMTIMEOUTS kFirstByte = {0, 0, 0, 0, 0};
static const COMMTIMEOUTS kWhatHasArrived = {MAXDWORD, 0, 0, 0, 0};

static void ReadRest(Call* call) {
  COMMTIMEOUTS timeouts = kWhatHasArrived;
  if (!SetCommTimeouts(call->port, &timeouts)) {
    Report("SetCommTimeouts", GetLastError());
    call->failed = 1;
    return;
  }
  // The structure is reused from the first read, whose hEvent held the call record; this read
  // needs a real event there for GetOverlappedResult to wait on.
  ZeroMemory(&call->overlapped, sizeof(call->overlapped));
  HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
  call->overlapped.hEvent = event;
  DWORD read = 0;
  if (ReadFile(call->port, call->data + call->done, (DWORD)(call->count - call->done),
               &read, &call->overlapped)) {
    call->done += read;
  } else if (GetLastError() != ERROR_IO_PENDING) {
    Report("ReadFile", GetLastError());
    call->failed = 1;
  } else if (GetOverlappedResult(call->port, &call->overlapped, &read, TRUE)) {
    call->done += read;
  } else {
    Report("GetOverlappedResult", GetLastError());
    call->failed = 1;
  }
  CloseHandle(event);
}

static void WINAPI ReadRoutine(DWORD code, DWORD count, LPOVERLAPPED overlapped) {
  (void)count;
  Call* call = (Call*)overlapped->hEvent;
  // Set before any check, so ReadThread leaves its loop on failure as well.
  call->finished = 1;
  DWORD read = 0;
  if (code != ERROR_SUCCESS) {
    // 995 is the cancel that ends an idle read; not worth a word.
    if (code != ERROR_OPERATION_ABORTED) Report("ReadIOCompletion", code);
    call->failed = 1;
    return;
  }
  if (!GetOverlappedResult(call->port, overlapped, &read, TRUE)) {
    Report("GetOverlappedResult", GetLastError());
    call->failed = 1;
    return;
  }
  call->done += read;
  // As the addon does: no second stage when the driver holds nothing more.
  DWORD errors = 0;
  COMSTAT status = {0};
  // If ClearCommError fails, the second read is tried anyway. With count 64 and 10 bytes queued,
  // ReadRest asks for 63 and takes what is there.
  if (call->done < call->count &&
      !(ClearCommError(call->port, &errors, &status) && status.cbInQue == 0)) {
    ReadRest(call);
  }
}

static DWORD WINAPI ReadThread(LPVOID argument) {
  Call* call = (Call*)argument;
  while (!call->finished) {
    // Time-outs belong to the port and ReadRest changes them, so each call must set these again.
    COMMTIMEOUTS timeouts = kFirstByte;
    if (!SetCommTimeouts(call->port, &timeouts)) {
      Report("SetCommTimeouts", GetLastError());
      call->failed = 1;
      break;
    }
    call->overlapped.hEvent = call;
    SetLastError(ERROR_SUCCESS);
    ReadFileEx(call->port, call->data, 1, &call->overlapped, ReadRoutine);
    DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) {
      Report("ReadFileEx", code);
      call->failed = 1;
      break;
    }
    SleepEx(INFINITE, TRUE);
  }
  return 0;
}

// Returns the bytes read, or -1 on failure, even when the first byte had already arrived.
int64_t ReadSome(HANDLE port, uint8_t* data, DWORD count, int inlineCall) {
  Call call = {port, data, count, 0, 0, 0, {0}};
  RunCall(ReadThread, &call, inlineCall);
  return call.failed ? -1 : (int64_t)call.done;
}
