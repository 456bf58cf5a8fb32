// update(fd, options, callback) changes the baud rate of an open port and
// leaves every other line setting as the driver holds it;
// updateLineSettings(fd, options, callback) changes every line setting open
// takes but hupcl and lock, live.
#include <termios.h>

#include <cerrno>
#include <string>

#include "addon/entries.h"
#include "addon/update_entries.h"
#include "unix/baud.h"
#include "unix/line_settings_unix.h"
#include "unix/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kUpdate = "Update (tcgetattr)";

// Read, change, write back, under the port's lock.
class UpdateBaton : public PortBaton {
 protected:
  UpdateBaton(const Napi::Function& callback, const char* className)
      : PortBaton(callback, className, kUpdate) {}

  // Changes `settings`, as the port holds them, into those to apply; false
  // when it has failed the record.
  virtual bool Change(termios* settings) = 0;
  virtual int32_t Rate() const = 0;

 private:
  void ExecuteOnPort(OpenPort& port) final {
    termios settings{};
    if (tcgetattr(port.fd, &settings) != 0) {
      FailErrno(kUpdate);
      return;
    }
    if (!Change(&settings)) return;
    const char* call = nullptr;
    if (int code = ApplySettings(port.fd, settings, Rate(), &call); code != 0) {
      Fail((std::string("Update (") + call + ")").c_str(), static_cast<uint32_t>(code));
    }
  }
};

class ConnectionOptionsBaton : public UpdateBaton {
 public:
  explicit ConnectionOptionsBaton(const Napi::Function& callback)
      : UpdateBaton(callback, "ConnectionOptionsBaton") {}

  int32_t baudRate = 0;

 private:
  bool Change(termios* settings) override {
    if (baudRate <= 0) {
      FailWithReason("Update", EINVAL, "the baud rate must be a positive number");
      return false;
    }
    SetSpeed(settings, baudRate);
    return true;
  }
  int32_t Rate() const override { return baudRate; }
};

class LineSettingsBaton : public UpdateBaton {
 public:
  explicit LineSettingsBaton(const Napi::Function& callback)
      : UpdateBaton(callback, "LineSettingsBaton") {}

  LineOptions line;

 private:
  // hupcl stays as open set it.
  bool Change(termios* settings) override {
    bool hupcl = (settings->c_cflag & HUPCL) != 0;
    const char* why = nullptr;
    if (int code = BuildTermios(line, hupcl, settings, &why); code != 0) {
      FailWithReason("Update", code, why);
      return false;
    }
    return true;
  }
  int32_t Rate() const override { return line.baudRate; }
};

}  // namespace

Napi::Value Update(const Napi::CallbackInfo& info) {
  return QueueRateUpdate<ConnectionOptionsBaton>(info);
}

Napi::Value UpdateLineSettings(const Napi::CallbackInfo& info) {
  return QueueLineSettingsUpdate<LineSettingsBaton>(info);
}

}  // namespace tarnwick
