// An open registry key that closes itself once, on every path out of the
// code that opened it, and reads text values without trusting their data.
#ifndef TARNWICK_LIST_REGISTRY_KEY_H_
#define TARNWICK_LIST_REGISTRY_KEY_H_

#include "win/list/wide_text.h"
#include "win/win.h"

namespace tarnwick {

// Registry and property data longer than this is treated as missing.
constexpr DWORD kDataBufferSize = 2000;

class RegistryKey {
 public:
  RegistryKey() = default;
  // Takes a key that is open, or nullptr.
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey();
  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegistryKey& operator=(RegistryKey&&) = delete;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens `path` below `parent` for reading; an empty key when that fails.
  static RegistryKey Open(HKEY parent, const WideText& path);

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // The value `name` as text, whatever its type, up to its first NUL or the
  // end of its data. False when it is missing, unreadable or does not fit
  // kDataBufferSize bytes.
  // `status`, when given, receives the registry's answer: ERROR_FILE_NOT_FOUND
  // for a value that is not there.
  bool ReadText(const WCHAR* name, WideText* text, LONG* status = nullptr) const;

 private:
  HKEY key_ = nullptr;
};

}  // namespace tarnwick

#endif  // TARNWICK_LIST_REGISTRY_KEY_H_
