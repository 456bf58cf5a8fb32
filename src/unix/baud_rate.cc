// getBaudRate(fd, callback): reads back the rate the driver holds.
#include <memory>
#include <string>

#include "addon/entries.h"
#include "unix/baud.h"
#include "unix/port_baton.h"

namespace tarnwick {
namespace {

class GetBaudRateBaton : public PortBaton {
 public:
  explicit GetBaudRateBaton(const Napi::Function& callback)
      : PortBaton(callback, "GetBaudRateBaton", "Getting baud rate (tcgetattr)") {}

 private:
  void ExecuteOnPort(OpenPort& port) override {
    const char* call = nullptr;
    // ReadBaudRate makes a second call when RateOf has no rate for the speed that tcgetattr gives,
    // so `call` tells which one failed: the text then reads "Getting baud rate (TCGETS2)".
    if (int code = ReadBaudRate(port.fd, &baudRate_, &call); code != 0) {
      Fail((std::string("Getting baud rate (") + call + ")").c_str(),
           static_cast<uint32_t>(code));
    }
  }

  // The callback gets an object, not a bare number: a rate of 9600 arrives as { baudRate: 9600 }.
  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Object result = Napi::Object::New(env);
    result.Set("baudRate", Napi::Number::New(env, baudRate_));
    CallBack(result);
  }

  // Carries the rate from ExecuteOnPort, which makes no JavaScript values, to OnOK, which does.
  int32_t baudRate_ = 0;
};

}  // namespace

Napi::Value GetBaudRate(const Napi::CallbackInfo& info) {
  return QueueForFd<GetBaudRateBaton>(info);
}

}  // namespace tarnwick
