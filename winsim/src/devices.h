// Virtual COM devices and the handles open on them.
#ifndef WINSIM_SRC_DEVICES_H_
#define WINSIM_SRC_DEVICES_H_

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "modem_lines.h"
#include "state.h"
#include "winsim/control.h"

namespace winsim {

struct Device {
  std::string name;
  DCB dcb{};
  bool offered = false;
  DCB offeredDcb{};
  COMMTIMEOUTS timeouts{};
  std::vector<DWORD> purges;
  std::deque<uint8_t> received;     // waiting for this port to read
  std::deque<uint8_t> transmitted;  // written by this port, not yet taken
  std::weak_ptr<Device> peer;       // the other end of a null-modem pair
  ModemLines lines;

  // Overlapped requests pending on the port, oldest first, and how its far
  // side paces them (io.cc).
  std::list<std::shared_ptr<struct Request>> requests;
  bool held = false;
  std::deque<DWORD> pieces;
  bool deferReads = false;
  // Not 0 once the device has been pulled out (control::Unplug): new requests on
  // its handles fail with this code.
  DWORD unplugged = 0;
};

struct PortHandle : Object {
  PortHandle() : Object(Kind::kPort) {}
  std::shared_ptr<Device> device;
  DWORD access = 0;
  DWORD shareMode = 0;
  DWORD flags = 0;
  bool closed = false;
  // FlushFileBuffers calls waiting on the handle, and how often CancelIoEx
  // has ended those waits.
  int flushing = 0;
  unsigned flushCancels = 0;
  // Windows ends the requests still pending on a handle when it is closed.
  void Closing() override;
};

// Callers hold Lock().
std::shared_ptr<Device> FindDevice(const std::string& path);
std::shared_ptr<PortHandle> FindPort(HANDLE handle);
// The device behind `file` for a comm function named `function`: null, with
// the last error set, when a fault is armed for it or the handle names no
// open port.
Device* CommDevice(const char* function, HANDLE file);
std::vector<std::shared_ptr<PortHandle>> PortsOn(const Device& device);
// The port's inputs as MS_ bits: its peer's outputs, or what the test set.
DWORD ModemStatus(const Device& device);
// Bytes arriving from the far side, as the driver's receive filters leave
// them: fNull drops NUL bytes, fDsrSensitivity every byte while DSR is off.
template <typename Bytes>
void Receive(Device& device, const Bytes& bytes) {
  bool dsrOff = device.dcb.fDsrSensitivity && !(ModemStatus(device) & MS_DSR_ON);
  for (uint8_t byte : bytes) {
    if (dsrOff || (device.dcb.fNull && byte == 0)) continue;
    device.received.push_back(byte);
  }
}
void RecordCreateFile(const control::CreateFileCall& call);

}  // namespace winsim

#endif  // WINSIM_SRC_DEVICES_H_
