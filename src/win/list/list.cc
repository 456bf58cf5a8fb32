// list(callback): the serial ports present, with their USB attributes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/queue_entries.h"
#include "win/list/device_info.h"
#include "win/list/port_list_entry.h"
#include "win/list/serial_number.h"
#include "win/list/usb_id.h"
#include "win/win.h"

namespace tarnwick {
namespace {

// GUID_DEVCLASS_PORTS, the setup class of serial and parallel ports.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Destroys the device-information set on every path out of the walk.
class DeviceInfoList {
 public:
  explicit DeviceInfoList(HDEVINFO set) : set_(set) {}
  ~DeviceInfoList() { SetupDiDestroyDeviceInfoList(set_); }
  DeviceInfoList(const DeviceInfoList&) = delete;
  DeviceInfoList& operator=(const DeviceInfoList&) = delete;

 private:
  HDEVINFO set_;
};

// The entry of one device, or nothing when it is no COM port: its hardware
// key or "PortName" cannot be read, or the name lacks "COM" (LPT1, say). The
// port name is read first so that a device passed over costs no registry
// search for its serial number.
std::optional<PortListEntry> ReadPort(HDEVINFO set, SP_DEVINFO_DATA* device,
                                      SerialNumberSearch* serialNumbers) {
  PortListEntry entry;
  RegistryKey hardwareKey = OpenHardwareKey(set, device);
  if (!hardwareKey || !hardwareKey.ReadText(WTEXT("PortName"), &entry.path) ||
      entry.path.find(WTEXT("COM")) == WideText::npos) {
    return std::nullopt;
  }
  entry.pnpId = ReadInstanceId(set, device);
  std::optional<WideText> vendorId = ExtractUsbId(entry.pnpId, WTEXT("VID_"));
  std::optional<WideText> productId = ExtractUsbId(entry.pnpId, WTEXT("PID_"));
  entry.vendorId = vendorId.value_or(WideText());
  entry.productId = productId.value_or(WideText());
  entry.serialNumber = serialNumbers->Find(vendorId, productId, set, *device);
  entry.locationId = ReadRegistryProperty(set, device, SPDRP_LOCATION_INFORMATION);
  entry.friendlyName = ReadRegistryProperty(set, device, SPDRP_FRIENDLYNAME);
  entry.manufacturer = ReadRegistryProperty(set, device, SPDRP_MFG);
  return entry;
}

// Puts wide text on a result object as a JavaScript string, or undefined
// when the text is empty, so that every key is present either way.
void SetTextProperty(Napi::Object object, const char* key, const WideText& text) {
  Napi::Env env = object.Env();
  Napi::Value value = env.Undefined();
  if (!text.empty()) {
    // By way of UTF-8, so that a lone surrogate from the registry becomes
    // U+FFFD and the string is always well formed.
    const auto* units = reinterpret_cast<const char16_t*>(text.data());
    std::string utf8 = Napi::String::New(env, units, text.size()).Utf8Value();
    value = Napi::String::New(env, utf8);
  }
  object.Set(Napi::String::New(env, key), value);
}

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, "ListBaton") {}

 private:
  void Execute() override;
  void OnOK() override;

  std::vector<PortListEntry> entries;
};

void ListBaton::Execute() {
  HDEVINFO set =
      SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
  // Failure is INVALID_HANDLE_VALUE, not NULL.
  if (set == INVALID_HANDLE_VALUE) {
    Fail("Listing ports (SetupDiGetClassDevsA)", GetLastError());
    return;
  }
  DeviceInfoList destroyAtEnd(set);
  SerialNumberSearch serialNumbers;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set, index, &device)) {
      DWORD code = GetLastError();
      // Any other end leaves the caller unable to tell how many ports the
      // list lacks, so it is an error rather than a short list.
      if (code != ERROR_NO_MORE_ITEMS)
        Fail("Listing ports (SetupDiEnumDeviceInfo)", code);
      return;
    }
    std::optional<PortListEntry> entry = ReadPort(set, &device, &serialNumbers);
    if (entry) entries.push_back(std::move(*entry));
  }
}

void ListBaton::OnOK() {
  Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Array ports = Napi::Array::New(env);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const PortListEntry& entry = entries[i];
    Napi::Object port = Napi::Object::New(env);
    SetTextProperty(port, "path", entry.path);
    SetTextProperty(port, "manufacturer", entry.manufacturer);
    SetTextProperty(port, "serialNumber", entry.serialNumber);
    SetTextProperty(port, "pnpId", entry.pnpId);
    SetTextProperty(port, "locationId", entry.locationId);
    SetTextProperty(port, "friendlyName", entry.friendlyName);
    SetTextProperty(port, "vendorId", entry.vendorId);
    SetTextProperty(port, "productId", entry.productId);
    ports.Set(i, port);
  }
  CallBack(ports);
}

}  // namespace

Napi::Value List(const Napi::CallbackInfo& info) { return QueueList<ListBaton>(info); }

}  // namespace tarnwick
