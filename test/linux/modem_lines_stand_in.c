/* Test-only: modem lines for ptys, which have none (TIOCMGET on a pty fails
 * with ENOTTY). Loaded with LD_PRELOAD into a test's child node only; never
 * linked into the addon. It answers the modem-line ioctls of the ptys that
 * the test names, from files in the folder $TARNWICK_TEST_LINES_DIR; every
 * other ioctl, and every other fd, goes to the C library's own.
 *
 * For a pty /dev/pts/N ("name" below is the path with '/' as '_'):
 *   name.in      the input lines the test sets, as words: "cts dsr dcd";
 *                "gone" makes every call fail with EIO, as an unplugged
 *                adapter's do. Only a pty with this file has lines here.
 *   name.out     the output lines as TIOCMBIS/TIOCMBIC/TIOCMSET left them,
 *                written here for the test to read: "rts dtr".
 *   name.nowait  when present, TIOCMIWAIT fails with EINVAL, as a driver
 *                without it does.
 *   name.log     one line per call answered: "get", "set" or "wait", and
 *                "end" when a wait returns.
 *
 * TIOCMIWAIT looks at name.in every 2 ms until a line of its mask changes; a
 * signal ends it with EINTR, as it ends the kernel's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static void taken(int signal) { (void)signal; }

/* With TARNWICK_TEST_TAKE_SIGNAL=N the process has a handler for SIGRTMAX - N
 * before the addon loads, as an application with a use for it would. */
__attribute__((constructor)) static void take_signal(void) {
  const char* number = getenv("TARNWICK_TEST_TAKE_SIGNAL");
  if (number == NULL) return;
  struct sigaction handler;
  memset(&handler, 0, sizeof(handler));
  handler.sa_handler = taken;
  sigaction(SIGRTMAX - atoi(number), &handler, NULL);
}

/* The file `suffix` of the pty open on fd, or 0 when fd is no pty the test
 * gave lines to. */
static int stand_in_file(int fd, const char* suffix, char* file, size_t size) {
  const char* dir = getenv("TARNWICK_TEST_LINES_DIR");
  if (dir == NULL) return 0;
  char link[64];
  char target[64];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length <= 0) return 0;
  target[length] = '\0';
  if (strncmp(target, "/dev/pts/", 9) != 0) return 0;
  for (char* c = target; *c; ++c) {
    if (*c == '/') *c = '_';
  }
  int made = snprintf(file, size, "%s/%s.in", dir, target);
  if (made < 0 || (size_t)made >= size || access(file, F_OK) != 0) return 0;
  made = snprintf(file, size, "%s/%s.%s", dir, target, suffix);
  return made > 0 && (size_t)made < size;
}

static int exists(int fd, const char* suffix) {
  char file[PATH_MAX];
  return stand_in_file(fd, suffix, file, sizeof(file)) && access(file, F_OK) == 0;
}

/* The lines named in a file, as TIOCM_ bits; -1 for "gone". */
static int read_lines(int fd, const char* suffix) {
  char file[PATH_MAX];
  char text[256] = "";
  if (!stand_in_file(fd, suffix, file, sizeof(file))) return 0;
  FILE* in = fopen(file, "r");
  if (in == NULL) return 0;
  size_t got = fread(text, 1, sizeof(text) - 1, in);
  text[got] = '\0';
  fclose(in);
  if (strstr(text, "gone")) return -1;
  static const struct {
    const char* word;
    int bit;
  } kWords[] = {{"cts", TIOCM_CTS}, {"dsr", TIOCM_DSR}, {"dcd", TIOCM_CD},
                {"rts", TIOCM_RTS}, {"dtr", TIOCM_DTR}, {"ri", TIOCM_RNG}};
  int lines = 0;
  for (size_t i = 0; i < sizeof(kWords) / sizeof(kWords[0]); ++i) {
    if (strstr(text, kWords[i].word)) lines |= kWords[i].bit;
  }
  return lines;
}

static void write_outputs(int fd, int lines) {
  char file[PATH_MAX];
  char temp[PATH_MAX + 8];
  if (!stand_in_file(fd, "out", file, sizeof(file))) return;
  /* Whole or not at all, for the test that reads it meanwhile. */
  snprintf(temp, sizeof(temp), "%s.tmp", file);
  FILE* out = fopen(temp, "w");
  if (out == NULL) return;
  fprintf(out, "%s%s\n", (lines & TIOCM_RTS) ? "rts " : "",
          (lines & TIOCM_DTR) ? "dtr" : "");
  fclose(out);
  rename(temp, file);
}

static void note(int fd, const char* call) {
  char file[PATH_MAX];
  if (!stand_in_file(fd, "log", file, sizeof(file))) return;
  FILE* log = fopen(file, "a");
  if (log == NULL) return;
  fprintf(log, "%s\n", call);
  fclose(log);
}

static int fail(int code) {
  errno = code;
  return -1;
}

static int stand_in(int fd, unsigned long request, void* arg) {
  int inputs = read_lines(fd, "in");
  if (inputs < 0) return fail(EIO);
  int outputs = read_lines(fd, "out") & (TIOCM_RTS | TIOCM_DTR);
  switch (request) {
    case TIOCMGET:
      note(fd, "get");
      *(int*)arg = (inputs & ~(TIOCM_RTS | TIOCM_DTR)) | outputs;
      return 0;
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET: {
      int bits = *(int*)arg & (TIOCM_RTS | TIOCM_DTR);
      note(fd, "set");
      if (request == TIOCMBIS)
        outputs |= bits;
      else if (request == TIOCMBIC)
        outputs &= ~bits;
      else
        outputs = bits;
      write_outputs(fd, outputs);
      return 0;
    }
    default: /* TIOCMIWAIT */ {
      int mask = (int)(long)arg;
      note(fd, "wait");
      if (exists(fd, "nowait")) return fail(EINVAL);
      for (;;) {
        struct timespec pause = {0, 2 * 1000 * 1000};
        int now = nanosleep(&pause, NULL) != 0 ? -2 : read_lines(fd, "in");
        if (now != -2 && now >= 0 && !((now ^ inputs) & mask)) continue;
        note(fd, "end");
        return now == -2 ? fail(EINTR) : now == -1 ? fail(EIO) : 0;
      }
    }
  }
}

int ioctl(int fd, unsigned long request, ...) {
  static ioctl_fn real = NULL;
  if (real == NULL) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  int lines = request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC ||
              request == TIOCMSET || request == TIOCMIWAIT;
  if (lines && exists(fd, "in")) return stand_in(fd, request, arg);
  return real(fd, request, arg);
}
