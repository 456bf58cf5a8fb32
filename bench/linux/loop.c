// bench_loop PATH write|read|echo N
//
// The Linux benchmarks' floor: the syscalls the addon makes for each
// operation, on one thread with no event loop. The port is opened as the
// addon opens it (non-blocking, raw, 115200 8N1, TIOCEXCL and an exclusive
// flock); then write sends N bytes of the pattern (byte i = i mod 256) in
// 64 KiB writes, each partial write continued once poll says there is room;
// read takes N bytes in reads of up to 64 KiB as poll says they came, and
// checks them; echo makes N trips, each a one-byte write and the poll and
// read of the byte that comes back. Once the port is open it prints "open"
// and waits for a line on stdin, so that the far end starts only then (an
// open throws away what has come); at the end it prints one JSON line: write
// and read {"bytes","seconds","bad"}, echo {"trips": [µs, ...]}.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kChunk = 65536 };

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int OpenPort(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios t;
  if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      tcgetattr(fd, &t) != 0) {
    close(fd);
    return -1;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetspeed(&t, B115200);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  return fd;
}

static int Wait(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, 10000);
    if (n > 0) return 1;
    if (n == 0 || errno != EINTR) return 0;
  }
}

static int Write(int fd, uint64_t want) {
  static uint8_t pattern[kChunk];
  for (int i = 0; i < kChunk; ++i) pattern[i] = (uint8_t)i;
  uint64_t sent = 0;
  double start = Now();
  while (sent < want) {
    // kChunk is a multiple of 256, so the pattern's phase is sent mod 256.
    size_t phase = sent & 0xFF;
    size_t count = kChunk - phase;
    if (count > want - sent) count = (size_t)(want - sent);
    ssize_t n = write(fd, pattern + phase, count);
    if (n < 0 && errno == EAGAIN) {
      if (!Wait(fd, POLLOUT)) return 1;
    } else if (n < 0 && errno != EINTR) {
      return 1;
    } else if (n > 0) {
      sent += (uint64_t)n;
    }
  }
  printf("{\"bytes\":%llu,\"seconds\":%.9f,\"bad\":0}\n", (unsigned long long)sent,
         Now() - start);
  return 0;
}

static int Read(int fd, uint64_t want) {
  static uint8_t buffer[kChunk];
  uint64_t got = 0;
  uint64_t bad = 0;
  double start = Now();
  while (got < want) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EAGAIN) {
      if (!Wait(fd, POLLIN)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != (uint8_t)(got + (uint64_t)i)) ++bad;
    }
    got += (uint64_t)n;
  }
  printf("{\"bytes\":%llu,\"seconds\":%.9f,\"bad\":%llu}\n", (unsigned long long)got,
         Now() - start, (unsigned long long)bad);
  return got == want ? 0 : 1;
}

static int Echo(int fd, uint64_t trips) {
  printf("{\"trips\":[");
  for (uint64_t i = 0; i < trips; ++i) {
    uint8_t out = (uint8_t)i;
    uint8_t in = 0;
    double start = Now();
    while (write(fd, &out, 1) != 1) {
      if (errno != EAGAIN && errno != EINTR) return 1;
      if (!Wait(fd, POLLOUT)) return 1;
    }
    for (;;) {
      ssize_t n = read(fd, &in, 1);
      if (n == 1) break;
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 1;
      if (!Wait(fd, POLLIN)) return 1;
    }
    if (in != out) return 1;
    printf("%s%.3f", i ? "," : "", (Now() - start) * 1e6);
  }
  printf("]}\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench_loop PATH write|read|echo N\n");
    return 2;
  }
  int fd = OpenPort(argv[1]);
  if (fd < 0) {
    fprintf(stderr, "bench_loop: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  uint64_t n = strtoull(argv[3], NULL, 10);
  char go[16];
  printf("open\n");
  fflush(stdout);
  if (fgets(go, sizeof(go), stdin) == NULL) return 1;
  int rc = 2;
  if (strcmp(argv[2], "write") == 0) rc = Write(fd, n);
  if (strcmp(argv[2], "read") == 0) rc = Read(fd, n);
  if (strcmp(argv[2], "echo") == 0) rc = Echo(fd, n);
  if (rc != 0) fprintf(stderr, "bench_loop: %s failed: %s\n", argv[2], strerror(errno));
  close(fd);
  return rc;
}
