// update(fd, options, callback): changes the baud rate of an open port and
// leaves every other line setting as the driver holds it.
#include <termios.h>

#include <cerrno>
#include <memory>
#include <string>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "unix/baud.h"
#include "unix/line_settings_unix.h"
#include "unix/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kUpdate = "Update (tcgetattr)";

class UpdateBaton : public PortBaton {
 public:
  explicit UpdateBaton(const Napi::Function& callback)
      : PortBaton(callback, "ConnectionOptionsBaton", kUpdate) {}

  int32_t baudRate = 0;

 private:
  void ExecuteOnPort(OpenPort& port) override {
    if (baudRate <= 0) {
      FailWithReason("Update", EINVAL, "the baud rate must be a positive number");
      return;
    }
    termios settings{};
    if (tcgetattr(port.fd, &settings) != 0) {
      FailErrno(kUpdate);
      return;
    }
    speed_t speed = SpeedOf(baudRate);
    if (speed == B0) speed = B38400;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    const char* call = nullptr;
    if (int code = ApplySettings(port.fd, settings, baudRate, &call); code != 0) {
      Fail((std::string("Update (") + call + ")").c_str(), static_cast<uint32_t>(code));
    }
  }
};

}  // namespace

Napi::Value Update(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  RequireKey(info, options, "baudRate", message::kBaudRateMissing);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<UpdateBaton>(callback);
  baton->ForPort(fd);
  baton->baudRate = ReadIntOption(options, "baudRate");
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick
