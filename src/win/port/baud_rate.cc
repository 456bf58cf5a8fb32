// getBaudRate(fd, callback): reads back the rate the driver holds.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "win/port/comm_state.h"
#include "win/port/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kGetCommState = "Getting baud rate (GetCommState)";

class GetBaudRateBaton : public PortBaton {
 public:
  explicit GetBaudRateBaton(const Napi::Function& callback)
      : PortBaton(callback, "GetBaudRateBaton", kGetCommState) {}

 private:
  void ExecuteOnPort() override;
  void OnOK() override;

  // The DCB's unsigned rate bit for bit: a rate of 2^31 or more reads negative.
  int32_t baudRate = 0;
};

void GetBaudRateBaton::ExecuteOnPort() {
  DCB dcb;
  if (!ReadCommState(Handle(), &dcb)) {
    Fail(kGetCommState, GetLastError());
    return;
  }
  baudRate = static_cast<int32_t>(dcb.BaudRate);
}

void GetBaudRateBaton::OnOK() {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  result.Set(Napi::String::New(env, "baudRate"), Napi::Number::New(env, baudRate));
  CallBack(result);
}

}  // namespace

Napi::Value GetBaudRate(const Napi::CallbackInfo& info) {
  return QueueForFd<GetBaudRateBaton>(info);
}

}  // namespace tarnwick
