#include "win/list/registry_key.h"

namespace tarnwick {

RegistryKey::~RegistryKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

RegistryKey RegistryKey::Open(HKEY parent, const WideText& path) {
  HKEY key = nullptr;
  // Registry functions answer their error code; they do not set the last error.
  if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return RegistryKey();
  }
  return RegistryKey(key);
}

bool RegistryKey::ReadText(const WCHAR* name, WideText* text, LONG* status) const {
  alignas(WCHAR) BYTE data[kDataBufferSize];
  DWORD size = sizeof(data);
  LONG result = RegQueryValueExW(key_, name, nullptr, nullptr, data, &size);
  if (status != nullptr) *status = result;
  if (result != ERROR_SUCCESS) return false;
  *text = TextFromData(data, size, sizeof(data));
  return true;
}

}  // namespace tarnwick
