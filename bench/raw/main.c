// bench_raw SCENARIO ARGS... [--inline]
//
//   write PORT TOTAL CHUNK    TOTAL bytes in writes of CHUNK bytes
//   read PORT TOTAL CHUNK     reads of up to CHUNK bytes until TOTAL came
//   echo PORT COUNT           COUNT round trips of one byte
//   control PORT OP COUNT N   COUNT calls of OP (getBaudRate, get, set,
//                             update) with N in flight
//   openclose PORT COUNT      COUNT open and close cycles
//   list COUNT [--per-port]   COUNT walks of the ports class
//   thread COUNT              COUNT empty threads, started and joined
//
// A scenario on a port opens it, prints "ready" and waits for a line on stdin
// before it starts, so that the peer can be set going in between; it ends
// with one line of JSON on stdout.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "raw.h"

static LARGE_INTEGER frequency;

double Now(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

void Report(const char* what, DWORD code) {
  fprintf(stderr, "bench_raw: %s failed with %lu\n", what, (unsigned long)code);
}

static int Usage(void) {
  fprintf(stderr, "usage: bench_raw write|read|echo|control|openclose|list|thread ...\n");
  return 2;
}

static int WaitForGo(void) {
  char line[16];
  printf("ready\n");
  fflush(stdout);
  return fgets(line, sizeof(line), stdin) != NULL;
}

int main(int argc, char** argv) {
  QueryPerformanceFrequency(&frequency);
  int inlineCall = 0;
  if (argc > 1 && strcmp(argv[argc - 1], "--inline") == 0) {
    inlineCall = 1;
    --argc;
  }
  if (argc < 3) return Usage();
  const char* scenario = argv[1];
  if (strcmp(scenario, "list") == 0) {
    return BenchList(atoi(argv[2]), argc > 3 && strcmp(argv[3], "--per-port") == 0);
  }
  if (strcmp(scenario, "thread") == 0) return BenchThread(atoi(argv[2]));
  if (strcmp(scenario, "openclose") == 0 && argc == 4) {
    return BenchOpenClose(argv[2], atoi(argv[3]));
  }

  HANDLE port = OpenPort(argv[2]);
  if (port == INVALID_HANDLE_VALUE) return 1;
  int code = 2;
  if (!WaitForGo()) {
    code = 1;
  } else if (strcmp(scenario, "write") == 0 && argc == 5) {
    code =
        BenchWrite(port, strtoull(argv[3], NULL, 10), (DWORD)atoi(argv[4]), inlineCall);
  } else if (strcmp(scenario, "read") == 0 && argc == 5) {
    code = BenchRead(port, strtoull(argv[3], NULL, 10), (DWORD)atoi(argv[4]), inlineCall);
  } else if (strcmp(scenario, "echo") == 0 && argc == 4) {
    code = BenchEcho(port, atoi(argv[3]), inlineCall);
  } else if (strcmp(scenario, "control") == 0 && argc == 6) {
    code = BenchControl(port, argv[3], atoi(argv[4]), atoi(argv[5]));
  }
  ClosePort(port);
  fflush(stdout);
  return code == 2 ? Usage() : code;
}
