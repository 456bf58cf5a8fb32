// open(path, options, callback): opens a serial port for non-blocking I/O,
// takes it for this process alone (unless `lock` is false), applies its line
// settings in raw mode, discards what was pending and answers the fd.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "addon/queue_entries.h"
#include "unix/baud.h"
#include "unix/comm_error_unix.h"
#include "unix/line_settings_unix.h"
#include "unix/open_ports.h"

namespace tarnwick {
namespace {

constexpr const char* kInUse =
    "the port is in use (opened already, by this process or another)";
constexpr const char* kDenied =
    "on most systems a serial port belongs to the group dialout (uucp on "
    "some), which the user must be in";

class OpenBaton : public Baton {
 public:
  explicit OpenBaton(const Napi::Function& callback) : Baton(callback, "OpenBaton") {}

  std::string path;
  OpenOptions options;

 private:
  void Execute() override;
  void OnOK() override;
  void FailBecause(const char* label, int code, const char* reason);
  void FailAndClose(const char* label, int code, const char* reason, int fd);

  PortRecord port_;
  int32_t fd_ = -1;
};

void OpenBaton::FailBecause(const char* label, int code, const char* reason) {
  Fail(label, static_cast<uint32_t>(code));
  if (reason != nullptr) {
    AppendReason(errorText, reason);
    SetError(errorText);
  }
}

void OpenBaton::FailAndClose(const char* label, int code, const char* reason, int fd) {
  FailBecause(label, code, reason);
  close(fd);
}

void OpenBaton::Execute() {
  std::string opening = "Opening " + path;
  // Non-blocking, so that the open waits for no carrier and no read or write
  // ever blocks a thread; no controlling terminal, so that the port cannot
  // send the process a hang-up.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    FailBecause(opening.c_str(), code,
                code == EBUSY    ? kInUse
                : code == EACCES ? kDenied
                                 : nullptr);
    return;
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    int code = errno;
    FailAndClose(opening.c_str(), code, code == ENOTTY ? "not a serial port" : nullptr,
                 fd);
    return;
  }
  if (options.lock) {
    // TIOCEXCL keeps out every later open but root's; the lock keeps out
    // root's too, and a second open by this process, as on Windows.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int code = errno;
      if (code == EWOULDBLOCK) {
        FailAndClose(opening.c_str(), EBUSY, kInUse, fd);
      } else {
        FailAndClose((opening + " (flock)").c_str(), code, nullptr, fd);
      }
      return;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
      FailAndClose((opening + " (TIOCEXCL)").c_str(), errno, nullptr, fd);
      return;
    }
  }
  const char* why = nullptr;
  if (int code = BuildTermios(options.line, options.hupcl, &settings, &why); code != 0) {
    if (options.lock) ioctl(fd, TIOCNXCL);
    FailAndClose(opening.c_str(), code, why, fd);
    return;
  }
  const char* call = nullptr;
  if (int code = ApplySettings(fd, settings, options.line.baudRate, &call); code != 0) {
    if (options.lock) ioctl(fd, TIOCNXCL);
    FailAndClose((opening + " (" + call + ")").c_str(), code, nullptr, fd);
    return;
  }
  // Stale bytes at worst: a failed flush does not fail the open.
  tcflush(fd, TCIOFLUSH);
  port_ = AddOpenPort(fd);
  fd_ = fd;
}

void OpenBaton::OnOK() {
  Napi::HandleScope scope(Env());
  // Nobody has the fd when its callback cannot run (its Worker has ended),
  // or when terminate() cut the callback short: left open, the port would
  // stay taken until the process ends.
  if (!CallBack(Napi::Number::New(Env(), fd_)) && BeginClose(port_)) {
    ClosePort(port_);
  }
}

}  // namespace

Napi::Value Open(const Napi::CallbackInfo& info) { return QueueOpen<OpenBaton>(info); }

}  // namespace tarnwick
