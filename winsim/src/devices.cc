// The table of virtual COM devices and the control side's view of them.
#include "devices.h"

#include <strings.h>

#include <map>

#include "io_state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// Keeps the virtual devices in a table by name, finds them for the Win32 side by path or handle,
// and lets tests add, inspect, feed and remove them. The table and each open port share ownership
// of a device, so it can outlive its name. The lookup helpers expect the caller to hold Lock(),
// while the control functions take it themselves and so must not be called with it held.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Device names are case-insensitive on Windows.
std::map<std::string, std::shared_ptr<Device>, NoCase>& devices =
    *new std::map<std::string, std::shared_ptr<Device>, NoCase>;
control::CreateFileCall last_create_file;

// What a typical UART driver reports before anyone configures the port. The
// odd bits are set on purpose: open must keep what it does not own.
DCB DriverDefaults() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fErrorChar = 1;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // XonChar and XoffChar must differ while fOutX or fInX is on, or DriverAccepts would refuse
  // these very settings when they are handed back.
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.ErrorChar = '?';
  dcb.EofChar = 0x1A;
  dcb.EvtChar = 0x7E;
  return dcb;
}

std::shared_ptr<Device> NewDevice(const std::string& name) {
  auto device = std::make_shared<Device>();
  device->name = name;
  device->dcb = DriverDefaults();
  // Left over from whoever used the port last; open must set its own.
  device->timeouts = {50, 10, 100, 10, 100};
  // This replaces a device already stored under the name, so callers check for duplicates first.
  devices[name] = device;
  return device;
}

}  // namespace

std::shared_ptr<Device> FindDevice(const std::string& path) {
  // Windows resolves "\\.\COM3", and also a doubled "\\.\\\.\COM3", to COM3.
  std::string name = path;
  while (name.compare(0, 4, "\\\\.\\") == 0) name.erase(0, 4);
  auto it = devices.find(name);
  return it == devices.end() ? nullptr : it->second;
}

std::shared_ptr<PortHandle> FindPort(HANDLE handle) {
  return Find<PortHandle>(handle, Kind::kPort);
}

Device* CommDevice(const char* function, HANDLE file) {
  // Logged before any check, so failed calls show up too. An armed fault comes next and wins over
  // ERROR_INVALID_HANDLE.
  LogHandleCall(function, file);
  if (Faulted(function)) return nullptr;
  std::shared_ptr<PortHandle> port = FindPort(file);
  if (!port) return FailWith<Device*>(ERROR_INVALID_HANDLE, nullptr);
  // The raw pointer owns nothing: it is good only while the caller keeps Lock(), since closing the
  // port may free the device.
  return port->device.get();
}

std::vector<std::shared_ptr<PortHandle>> PortsOn(const Device& device) {
  std::vector<std::shared_ptr<PortHandle>> ports;
  for (const std::shared_ptr<Object>& object : LiveObjects()) {
    if (object->kind != Kind::kPort) continue;
    auto port = std::static_pointer_cast<PortHandle>(object);
    // Compares identity, not names: after an unplug, a new device may carry the name of one that
    // still has open handles.
    if (port->device.get() == &device) ports.push_back(port);
  }
  return ports;
}

void RecordCreateFile(const control::CreateFileCall& call) { last_create_file = call; }

// CloseHandle calls this with Lock() held and the handle already out of the table, so it must not
// lock again.
void PortHandle::Closing() {
  closed = true;
  CancelRequests(*this, nullptr);
  Changed().notify_all();
}

namespace control {

bool AddPort(const std::string& name) {
  Guard guard(Lock());
  if (devices.count(name)) return false;
  NewDevice(name);
  return true;
}

bool AddPair(const std::string& a, const std::string& b) {
  Guard guard(Lock());
  // The last test catches a pair such as "COM5" and "com5" when neither exists yet; the second
  // device would otherwise replace the first.
  if (devices.count(a) || devices.count(b) || strcasecmp(a.c_str(), b.c_str()) == 0) {
    return false;
  }
  std::shared_ptr<Device> first = NewDevice(a);
  std::shared_ptr<Device> second = NewDevice(b);
  // The peer links are weak, so the two ends do not keep each other alive.
  first->peer = second;
  second->peer = first;
  return true;
}

bool RemovePort(const std::string& name) {
  Guard guard(Lock());
  return devices.erase(name) > 0;
}

bool Unplug(const std::string& name, DWORD code) {
  // Zero in Device::unplugged means still plugged in, so it cannot serve as the failure code.
  if (code == 0) return false;
  {
    // This guard must end before RemovePort, which takes the same lock and would deadlock.
    Guard guard(Lock());
    std::shared_ptr<Device> device = FindDevice(name);
    if (!device) return false;
    device->unplugged = code;
    EndRequests(*device, code);
  }
  // Handles still open keep the device alive; the name is free from now on.
  return RemovePort(name);
}

CreateFileCall LastCreateFile() {
  Guard guard(Lock());
  return last_create_file;
}

bool ViewPort(const std::string& name, PortView* view) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  view->dcb = device->dcb;
  view->offered = device->offered;
  view->offeredDcb = device->offeredDcb;
  view->timeouts = device->timeouts;
  view->purges = device->purges;
  // Cleared because the loop below appends; a reused view would otherwise keep old entries.
  view->shareModes.clear();
  for (const auto& port : PortsOn(*device)) view->shareModes.push_back(port->shareMode);
  view->received = device->received.size();
  view->transmitted = device->transmitted.size();
  return true;
}

bool SetPortDcb(const std::string& name, const DCB& dcb) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  // Skips DriverAccepts and leaves offered alone, so a test can set up a state that SetCommState
  // would refuse.
  device->dcb = dcb;
  return true;
}

bool PeerWrite(const std::string& name, const std::vector<uint8_t>& bytes) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return false;
  Receive(*device, bytes);
  Pump(*device);
  return true;
}

std::vector<uint8_t> PeerRead(const std::string& name) {
  Guard guard(Lock());
  std::shared_ptr<Device> device = FindDevice(name);
  if (!device) return {};
  // Copied and cleared under one lock, so no byte is lost or read twice.
  std::vector<uint8_t> bytes(device->transmitted.begin(), device->transmitted.end());
  device->transmitted.clear();
  // A drain may be waiting for the transmit buffer to empty.
  Changed().notify_all();
  return bytes;
}

void Reset() {
  ResetFaults();
  ResetProcs();
  ResetIo();
  SetHighHandleValues(false);
  TakeHandleCalls();
  HoldThreads(false);
  HoldRoutines(false);
  // Taken only now because calls above, such as TakeHandleCalls, lock for themselves.
  Guard guard(Lock());
  last_create_file = CreateFileCall();
  for (const auto& entry : devices) {
    Device& device = *entry.second;
    device.held = false;
    device.pieces.clear();
    device.deferReads = false;
    // Runs after the pacing is cleared, so that requests held back until now can move on. The
    // devices themselves stay in the table.
    Pump(device);
  }
}

}  // namespace control
}  // namespace winsim
