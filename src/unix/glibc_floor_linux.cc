// What keeps the addon loadable on glibc 2.28 while it is built against a
// newer one: the static C++ runtime asks for a few symbols that newer glibc
// versions added, and each is answered here (the link wraps them:
// cmake/unix-addon.cmake). Nothing else in the addon calls them.
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// libstdc++ reads this to skip atomic reference counts in a process with one
// thread. Never set: the counts stay atomic, which is always correct.
extern "C" {
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
}

#if defined(__x86_64__)
#define TARNWICK_PTHREAD_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define TARNWICK_PTHREAD_BASE "GLIBC_2.17"
#endif

// The versions that every glibc has, in libpthread before 2.34 and in libc
// since; node, linked against both, has them loaded.
extern "C" int tarnwick_pthread_once(pthread_once_t*, void (*)(void));
extern "C" int tarnwick_pthread_key_create(pthread_key_t*, void (*)(void*));
__asm__(".symver tarnwick_pthread_once,pthread_once@" TARNWICK_PTHREAD_BASE);
__asm__(".symver tarnwick_pthread_key_create,pthread_key_create@" TARNWICK_PTHREAD_BASE);

extern "C" {

int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) {
  return tarnwick_pthread_once(once, init);
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return tarnwick_pthread_key_create(key, destructor);
}

// std::random_device's source, from getrandom (glibc 2.25).
uint32_t __wrap_arc4random(void) {
  uint32_t value = 0;
  while (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
  }
  return value;
}

}  // extern "C"

// The stat family became symbols of their own in glibc 2.33; the kernel's
// newfstatat has the C library's struct stat layout on x86-64 and arm64.
extern "C" {

int __wrap_fstat(int fd, struct stat* buffer) {
  return static_cast<int>(syscall(SYS_newfstatat, fd, "", buffer, AT_EMPTY_PATH));
}

int __wrap_stat(const char* path, struct stat* buffer) {
  return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buffer, 0));
}

int __wrap_lstat(const char* path, struct stat* buffer) {
  return static_cast<int>(
      syscall(SYS_newfstatat, AT_FDCWD, path, buffer, AT_SYMLINK_NOFOLLOW));
}

}  // extern "C"
