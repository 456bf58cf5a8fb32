// bench_peer PTY
//
// The far end of the benchmarks' null-modem cable: a Linux program on the pty
// of the other COM port, so that the Windows side is measured against a peer
// that costs next to nothing (no Wine, no event loop). It takes one command a
// line on stdin and answers one line on stdout:
//
//   sink N      ready; reads N bytes, checks the pattern, then: sunk GOT BAD
//   stream N    ready; writes N bytes of the pattern, then: streamed SENT
//   echo N      ready; sends back each byte as it comes, N of them: echoed GOT
//   flush       discards what waits in both directions: flushed
//   quit        ends the program
//
// The pattern is byte i = i mod 256 of the stream. A phase that stops moving
// for the idle time ends the command early with what it got, so a lost byte
// shows as a short count instead of a hang.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { kChunk = 65536, kIdleMs = 5000 };

static int port = -1;

// Waits for the port to be ready for `events`; 0 when it stayed idle.
static int Wait(short events) {
  struct pollfd p = {port, events, 0};
  for (;;) {
    int n = poll(&p, 1, kIdleMs);
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

static void Sink(uint64_t want) {
  static uint8_t buffer[kChunk];
  uint64_t got = 0;
  uint64_t bad = 0;
  printf("ready\n");
  fflush(stdout);
  while (got < want && Wait(POLLIN) > 0) {
    ssize_t n = read(port, buffer, sizeof(buffer));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != (uint8_t)(got + i)) ++bad;
    }
    got += (uint64_t)n;
  }
  printf("sunk %llu %llu\n", (unsigned long long)got, (unsigned long long)bad);
}

static void Stream(uint64_t want) {
  static uint8_t pattern[kChunk];
  for (int i = 0; i < kChunk; ++i) pattern[i] = (uint8_t)i;
  uint64_t sent = 0;
  printf("ready\n");
  fflush(stdout);
  while (sent < want && Wait(POLLOUT) > 0) {
    // kChunk is a multiple of 256, so the pattern's phase is sent mod 256.
    size_t phase = sent & 0xFF;
    size_t count = kChunk - phase;
    if (count > want - sent) count = (size_t)(want - sent);
    ssize_t n = write(port, pattern + phase, count);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    sent += (uint64_t)n;
  }
  printf("streamed %llu\n", (unsigned long long)sent);
}

static void Echo(uint64_t want) {
  uint64_t got = 0;
  uint8_t buffer[256];
  printf("ready\n");
  fflush(stdout);
  while (got < want && Wait(POLLIN) > 0) {
    ssize_t n = read(port, buffer, sizeof(buffer));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    // The pty takes a few bytes at once without blocking.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(port, buffer + done, (size_t)(n - done));
      if (w > 0) {
        done += w;
      } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        Wait(POLLOUT);
      } else {
        break;
      }
    }
    got += (uint64_t)n;
  }
  printf("echoed %llu\n", (unsigned long long)got);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_peer PTY\n");
    return 2;
  }
  port = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port < 0) {
    fprintf(stderr, "bench_peer: cannot open %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  // Raw bytes both ways: no echo, no line editing, no flow-control characters.
  struct termios t;
  if (tcgetattr(port, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(port, TCSANOW, &t);
  }
  char line[128];
  while (fgets(line, sizeof(line), stdin) != NULL) {
    char command[32] = "";
    unsigned long long n = 0;
    if (sscanf(line, "%31s %llu", command, &n) < 1) continue;
    if (strcmp(command, "sink") == 0) {
      Sink(n);
    } else if (strcmp(command, "stream") == 0) {
      Stream(n);
    } else if (strcmp(command, "echo") == 0) {
      Echo(n);
    } else if (strcmp(command, "flush") == 0) {
      tcflush(port, TCIOFLUSH);
      printf("flushed\n");
    } else if (strcmp(command, "quit") == 0) {
      break;
    } else {
      printf("error unknown command %s\n", command);
    }
    fflush(stdout);
  }
  close(port);
  return 0;
}
