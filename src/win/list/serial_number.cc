#include "win/list/serial_number.h"

#include <algorithm>
#include <cstring>

#include "win/find_proc.h"

namespace tarnwick {
namespace {

// DEVPKEY_Device_ContainerId, spelt out so that no GUID library is needed.
const DEVPROPKEY kContainerIdKey = {
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};

// Registry key names are at most 255 characters; 254 and the terminator fit.
constexpr DWORD kKeyNameChars = 255;
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
constexpr int kGuidTextChars = 39;

// The device's container ID in its registry text form, upper-case hex in
// braces.
template <typename PropertyFunction>
bool ReadContainerText(PropertyFunction* getProperty, HDEVINFO set,
                       SP_DEVINFO_DATA* device, WideText* text) {
  alignas(GUID) BYTE data[kDataBufferSize];
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (!getProperty(set, device, &kContainerIdKey, &type, data, sizeof(data), &size, 0)) {
    return false;
  }
  // Shorter data is no GUID, and the rest of it would be whatever the buffer held.
  if (size < sizeof(GUID)) return false;
  GUID container;
  memcpy(&container, data, sizeof(container));
  WCHAR chars[kGuidTextChars];
  if (StringFromGUID2(container, chars, kGuidTextChars) == 0) return false;
  *text = TextFromChars(chars, kGuidTextChars);
  return true;
}

}  // namespace

SerialNumberSearch::Model* SerialNumberSearch::OpenModel(const WideText& path) {
  auto found = models_.find(path);
  if (found != models_.end()) return &found->second;
  Model model{RegistryKey::Open(HKEY_LOCAL_MACHINE, path), 0, {}};
  if (!model.key) return nullptr;
  if (RegQueryInfoKeyA(model.key.get(), nullptr, nullptr, nullptr, &model.subKeys,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  model.read.resize(model.subKeys);
  return &models_.emplace(path, std::move(model)).first->second;
}

std::optional<SerialNumberSearch::SubKey> SerialNumberSearch::ReadSubKey(
    const Model& model, DWORD index) {
  WCHAR name[kKeyNameChars];
  DWORD length = kKeyNameChars;
  // A name that does not fit, or a sub-key gone since the count, is passed over.
  if (RegEnumKeyExW(model.key.get(), index, name, &length, nullptr, nullptr, nullptr,
                    nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  SubKey subKey{TextFromChars(name, std::min(length, kKeyNameChars)), std::nullopt};
  RegistryKey instance = RegistryKey::Open(model.key.get(), subKey.name);
  if (!instance) return std::nullopt;
  WideText container;
  LONG status = ERROR_SUCCESS;
  if (instance.ReadText(WTEXT("ContainerID"), &container, &status)) {
    subKey.container = std::move(container);
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  return subKey;
}

WideText SerialNumberSearch::Find(const std::optional<WideText>& vendorId,
                                  const std::optional<WideText>& productId, HDEVINFO set,
                                  SP_DEVINFO_DATA device) {
  if (!vendorId || !productId) return WideText();
  if (!getProperty_) {
    getProperty_ = FindProc<PropertyFunction>(GetModuleHandleA("Setupapi.dll"),
                                              "SetupDiGetDevicePropertyW");
  }
  WideText container;
  if (*getProperty_ == nullptr ||
      !ReadContainerText(*getProperty_, set, &device, &container)) {
    return WideText();
  }

  Model* model = OpenModel(WideText(WTEXT("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_")) +
                           *vendorId + WTEXT("&PID_") + *productId);
  if (model == nullptr) return WideText();
  for (DWORD i = 0; i < model->subKeys; ++i) {
    std::optional<SubKey>& subKey = model->read[i];
    if (!subKey) subKey = ReadSubKey(*model, i);
    if (subKey && subKey->container == container) return subKey->name;
  }
  return WideText();
}

}  // namespace tarnwick
