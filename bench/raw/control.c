// The control scenarios: the calls of getBaudRate, get, set and update, the
// open and close cycle, and the bare cost of a thread.
#include <stdio.h>
#include <string.h>

#include "raw.h"

// As many threads as the host's worker pool has (libuv's default of 4) serve
// the addon's requests in flight; the raw calls get the same.
enum { kPoolThreads = 4 };

// Returns nonzero on success and zero on failure; Work counts the zeros.
typedef int (*Operation)(HANDLE port);

static int GetBaudRate(HANDLE port) {
  DCB dcb = {0};
  dcb.DCBlength = sizeof(dcb);
  return GetCommState(port, &dcb);
}

static int Get(HANDLE port) {
  DWORD status = 0;
  return GetCommModemStatus(port, &status);
}

static int Set(HANDLE port) {
  EscapeCommFunction(port, CLRRTS);
  EscapeCommFunction(port, CLRDTR);
  EscapeCommFunction(port, CLRBREAK);
  DWORD mask = 0;
  // Reading the mask first keeps events other than CTS and DSR enabled; if that fails, the new
  // mask is empty.
  if (!GetCommMask(port, &mask)) mask = 0;
  mask &= ~(DWORD)(EV_CTS | EV_DSR);
  return SetCommMask(port, mask);
}

static volatile LONG updates;

// Reading the state first keeps the other settings. The shared counter is raised before the test,
// so the first call asks for 9600 (1 is odd) and the second for 19200.
static int Update(HANDLE port) {
  DCB dcb = {0};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(port, &dcb)) return 0;
  // Alternating rates, since a pty may refuse a change that changes nothing.
  dcb.BaudRate = (InterlockedIncrement(&updates) & 1) ? 9600 : 19200;
  return SetCommState(port, &dcb);
}

// Each thread has its own record, so failures needs no lock.
typedef struct {
  HANDLE port;
  Operation operation;
  int count;
  int failures;
} Worker;

static DWORD WINAPI Work(LPVOID argument) {
  Worker* worker = (Worker*)argument;
  for (int i = 0; i < worker->count; ++i) {
    if (!worker->operation(worker->port)) ++worker->failures;
  }
  return 0;
}

// Spreads count calls over one to four threads. An unknown name returns 2, which main turns into
// the usage text.
int BenchControl(HANDLE port, const char* name, int count, int inFlight) {
  Operation operation = strcmp(name, "getBaudRate") == 0 ? GetBaudRate
                        : strcmp(name, "get") == 0       ? Get
                        : strcmp(name, "set") == 0       ? Set
                        : strcmp(name, "update") == 0    ? Update
                                                         : NULL;
  if (operation == NULL) return 2;
  int threads = inFlight < kPoolThreads ? inFlight : kPoolThreads;
  if (threads < 1) threads = 1;
  Worker workers[kPoolThreads];
  HANDLE handles[kPoolThreads];
  double start = Now();
  // A single worker runs on the calling thread, so its time holds no thread creation; with more
  // workers, starting and joining them is timed too.
  if (threads == 1) {
    workers[0] = (Worker){port, operation, count, 0};
    Work(&workers[0]);
  } else {
    for (int i = 0; i < threads; ++i) {
      // The first count % threads workers take one extra call: 10 calls on 4 threads become 3, 3,
      // 2 and 2.
      workers[i] = (Worker){port, operation, count / threads + (i < count % threads), 0};
      handles[i] = CreateThread(NULL, 0, Work, &workers[i], 0, NULL);
    }
    // The threads write into this stack frame, so they must end before the failures are summed or
    // the function returns.
    WaitForMultipleObjects((DWORD)threads, handles, TRUE, INFINITE);
    for (int i = 0; i < threads; ++i) CloseHandle(handles[i]);
  }
  double seconds = Now() - start;
  int failures = 0;
  for (int i = 0; i < threads; ++i) failures += workers[i].failures;
  printf("{\"seconds\":%.9f,\"calls\":%d,\"failures\":%d}\n", seconds, count, failures);
  return 0;
}

// Stops at the first failed open, reports the cycles finished so far and returns 1.
int BenchOpenClose(const char* name, int count) {
  double start = Now();
  int done = 0;
  for (; done < count; ++done) {
    HANDLE port = OpenPort(name);
    if (port == INVALID_HANDLE_VALUE) break;
    ClosePort(port);
  }
  double seconds = Now() - start;
  printf("{\"seconds\":%.9f,\"calls\":%d}\n", seconds, done);
  return done == count ? 0 : 1;
}

static DWORD WINAPI Nothing(LPVOID argument) {
  (void)argument;
  return 0;
}

int BenchThread(int count) {
  double start = Now();
  for (int i = 0; i < count; ++i) RunCall(Nothing, NULL, 0);
  double seconds = Now() - start;
  printf("{\"seconds\":%.9f,\"calls\":%d}\n", seconds, count);
  return 0;
}
