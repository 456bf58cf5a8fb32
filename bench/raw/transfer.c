// The data scenarios: throughput of writes and reads, and the echo round trip.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "raw.h"

enum { kIdleSeconds = 5 };

// The stream pattern, byte i = i mod 256, with room for any phase.
static uint8_t* Pattern(DWORD chunk) {
  uint8_t* pattern = (uint8_t*)malloc((size_t)chunk + 256);
  for (DWORD i = 0; i < chunk + 256; ++i) pattern[i] = (uint8_t)i;
  return pattern;
}

int BenchWrite(HANDLE port, uint64_t total, DWORD chunk, int inlineCall) {
  uint8_t* pattern = Pattern(chunk);
  uint64_t sent = 0;
  uint64_t calls = 0;
  double start = Now();
  while (sent < total) {
    DWORD count = total - sent < chunk ? (DWORD)(total - sent) : chunk;
    // Each write starts where the last ended in the pattern.
    if (!WriteAll(port, pattern + (sent & 0xFF), count, inlineCall)) break;
    sent += count;
    ++calls;
  }
  double seconds = Now() - start;
  printf("{\"seconds\":%.9f,\"bytes\":%llu,\"calls\":%llu}\n", seconds,
         (unsigned long long)sent, (unsigned long long)calls);
  free(pattern);
  return sent == total ? 0 : 1;
}

// A read that no byte ends is cancelled once the stream has been idle for a
// while, so that lost bytes show as a short count instead of a hang.
static volatile double lastProgress;
static volatile LONG watching;

static DWORD WINAPI Watchdog(LPVOID argument) {
  HANDLE port = (HANDLE)argument;
  while (watching) {
    Sleep(200);
    if (watching && Now() - lastProgress > kIdleSeconds) {
      CancelIoEx(port, NULL);
      lastProgress = Now();
    }
  }
  return 0;
}

static HANDLE StartWatchdog(HANDLE port) {
  lastProgress = Now();
  watching = 1;
  return CreateThread(NULL, 0, Watchdog, port, 0, NULL);
}

static void StopWatchdog(HANDLE watchdog) {
  watching = 0;
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
}

int BenchRead(HANDLE port, uint64_t total, DWORD chunk, int inlineCall) {
  uint8_t* pattern = Pattern(chunk);
  uint8_t* buffer = (uint8_t*)malloc(chunk);
  uint64_t received = 0;
  uint64_t bad = 0;
  uint64_t calls = 0;
  HANDLE watchdog = StartWatchdog(port);
  double start = Now();
  while (received < total) {
    DWORD want = total - received < chunk ? (DWORD)(total - received) : chunk;
    int64_t got = ReadSome(port, buffer, want, inlineCall);
    if (got < 0) break;
    lastProgress = Now();
    if (memcmp(buffer, pattern + (received & 0xFF), (size_t)got) != 0) {
      for (int64_t i = 0; i < got; ++i) bad += buffer[i] != (uint8_t)(received + i);
    }
    received += (uint64_t)got;
    ++calls;
  }
  double seconds = Now() - start;
  StopWatchdog(watchdog);
  printf("{\"seconds\":%.9f,\"bytes\":%llu,\"calls\":%llu,\"bad\":%llu}\n", seconds,
         (unsigned long long)received, (unsigned long long)calls,
         (unsigned long long)bad);
  free(buffer);
  free(pattern);
  return 0;
}

typedef struct {
  HANDLE port;
  uint8_t byte;
  int64_t result;
} EchoCall;

static DWORD WINAPI EchoRead(LPVOID argument) {
  EchoCall* call = (EchoCall*)argument;
  call->result = ReadSome(call->port, &call->byte, 1, 1);
  return 0;
}

static DWORD WINAPI EchoWrite(LPVOID argument) {
  EchoCall* call = (EchoCall*)argument;
  call->result = WriteAll(call->port, &call->byte, 1, 1);
  return 0;
}

static HANDLE Start(LPTHREAD_START_ROUTINE procedure, void* argument) {
  HANDLE thread = CreateThread(NULL, 0, procedure, argument, 0, NULL);
  if (thread == NULL) {
    Report("CreateThread", GetLastError());
    ExitProcess(1);
  }
  return thread;
}

static void Join(HANDLE thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// Each round trip reads and writes as the addon's caller does: the read is
// started first and the write beside it, each on its own thread; the trip
// ends when both have ended. Inline, the write comes first and then the read.
int BenchEcho(HANDLE port, int count, int inlineCall) {
  double* micros = (double*)malloc(sizeof(double) * (size_t)count);
  int done = 0;
  HANDLE watchdog = StartWatchdog(port);
  for (; done < count; ++done) {
    EchoCall read = {port, 0, 0};
    EchoCall write = {port, (uint8_t)done, 0};
    double start = Now();
    if (inlineCall) {
      EchoWrite(&write);
      EchoRead(&read);
    } else {
      HANDLE reader = Start(EchoRead, &read);
      HANDLE writer = Start(EchoWrite, &write);
      Join(writer);
      Join(reader);
    }
    micros[done] = (Now() - start) * 1e6;
    lastProgress = Now();
    if (read.result != 1 || !write.result || read.byte != (uint8_t)done) break;
  }
  StopWatchdog(watchdog);
  printf("{\"count\":%d,\"micros\":[", done);
  for (int i = 0; i < done; ++i) printf(i ? ",%.1f" : "%.1f", micros[i]);
  printf("]}\n");
  free(micros);
  return done == count ? 0 : 1;
}
