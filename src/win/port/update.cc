// update(fd, options, callback): changes the baud rate of an open port and
// leaves every other line setting as the driver holds it.
#include <memory>

#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/options.h"
#include "win/port/comm_state.h"
#include "win/port/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kGetCommState = "Update (GetCommState)";

class ConnectionOptionsBaton : public PortBaton {
 public:
  explicit ConnectionOptionsBaton(const Napi::Function& callback)
      : PortBaton(callback, "ConnectionOptionsBaton", kGetCommState) {}

  int32_t baudRate = 0;

 private:
  void ExecuteOnPort() override;
};

// Read, change, write back: another call on the port between the two may be
// overwritten, and the last SetCommState wins.
void ConnectionOptionsBaton::ExecuteOnPort() {
  DCB dcb;
  if (!ReadCommState(Handle(), &dcb)) {
    Fail(kGetCommState, GetLastError());
    return;
  }
  // No range test: the driver refuses what it cannot apply, and a negative
  // rate reaches it as its unsigned bit pattern.
  dcb.BaudRate = static_cast<DWORD>(baudRate);
  if (!SetCommState(Handle(), &dcb)) {
    Fail("Update (SetCommState)", GetLastError());
  }
}

}  // namespace

Napi::Value Update(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  RequireKey(info, options, "baudRate", message::kBaudRateMissing);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<ConnectionOptionsBaton>(callback);
  baton->ForPort(fd);
  baton->baudRate = ReadIntOption(options, "baudRate");
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick
