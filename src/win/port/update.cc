// update(fd, options, callback) changes the baud rate of an open port and
// leaves every other line setting as the driver holds it;
// updateLineSettings(fd, options, callback) changes every line setting open
// takes but hupcl and lock, live, and leaves the rest as the driver holds it.

#include "addon/entries.h"
#include "addon/update_entries.h"
#include "win/port/comm_settings.h"
#include "win/port/comm_state.h"
#include "win/port/port_baton.h"

namespace tarnwick {
namespace {

constexpr const char* kGetCommState = "Update (GetCommState)";

// Read, change, write back: another call on the port between the two may be
// overwritten, and the last SetCommState wins.
class UpdateBaton : public PortBaton {
 protected:
  UpdateBaton(const Napi::Function& callback, const char* className)
      : PortBaton(callback, className, kGetCommState) {}

  virtual void Change(DCB* dcb) const = 0;

 private:
  void ExecuteOnPort() final {
    DCB dcb;
    if (!ReadCommState(Handle(), &dcb)) {
      Fail(kGetCommState, GetLastError());
      return;
    }
    Change(&dcb);
    if (!SetCommState(Handle(), &dcb)) {
      Fail("Update (SetCommState)", GetLastError());
    }
  }
};

class ConnectionOptionsBaton : public UpdateBaton {
 public:
  explicit ConnectionOptionsBaton(const Napi::Function& callback)
      : UpdateBaton(callback, "ConnectionOptionsBaton") {}

  int32_t baudRate = 0;

 private:
  // No range test: the driver refuses what it cannot apply, and a negative
  // rate reaches it as its unsigned bit pattern.
  void Change(DCB* dcb) const override { dcb->BaudRate = static_cast<DWORD>(baudRate); }
};

class LineSettingsBaton : public UpdateBaton {
 public:
  explicit LineSettingsBaton(const Napi::Function& callback)
      : UpdateBaton(callback, "LineSettingsBaton") {}

  LineOptions line;

 private:
  // The DTR control is hupcl's, fixed at open: changing it would move DTR
  // under whatever set() last asked of it.
  void Change(DCB* dcb) const override { ApplyCommSettings(line, dcb); }
};

}  // namespace

Napi::Value Update(const Napi::CallbackInfo& info) {
  return QueueRateUpdate<ConnectionOptionsBaton>(info);
}

Napi::Value UpdateLineSettings(const Napi::CallbackInfo& info) {
  return QueueLineSettingsUpdate<LineSettingsBaton>(info);
}

}  // namespace tarnwick
