// RegOpenKeyExW, RegQueryInfoKeyA, RegEnumKeyExW, RegQueryValueExW and
// RegCloseKey over the key tree. HKEY_LOCAL_MACHINE is read-only here, as it
// is for a user who is not an administrator.
#include <algorithm>

#include "registry_tree.h"
#include "scribble.h"
#include "winsim/winsim.h"

namespace winsim {
namespace {

// Serves registry reads from the in-memory key tree. RegOpenKeyExW turns a parent key and a path
// into a new handle, the query and enumeration functions resolve that handle with KeyOf, and
// RegCloseKey gives it up. Each function asks for a forced fault first and returns its error as
// the status. The tree and its read counters are shared with the control functions, so they are
// touched under Lock().
std::u16string Name(LPCWSTR text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace
}  // namespace winsim

using winsim::Guard;

extern "C" LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired,
                                 PHKEY phkResult) {
  if (DWORD code = winsim::FaultCode("RegOpenKeyExW")) return static_cast<LSTATUS>(code);
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  Guard guard(winsim::Lock());
  std::shared_ptr<winsim::KeyNode> parent = winsim::KeyOf(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  // Any right outside KEY_READ is refused, KEY_SET_VALUE for example. This comes before the
  // lookup, so asking for write access to a missing key gives ERROR_ACCESS_DENIED, not
  // ERROR_FILE_NOT_FOUND.
  if ((samDesired & ~KEY_READ) != 0) return ERROR_ACCESS_DENIED;
  // A null or empty subkey name finds the parent itself, which then gets a second, separate
  // handle.
  std::shared_ptr<winsim::KeyNode> key = winsim::FindKey(parent, winsim::Name(lpSubKey));
  if (!key) return ERROR_FILE_NOT_FOUND;
  // Counted on the node, not the handle, and after the checks, so refused opens do not add to what
  // GetKeyReads reports.
  ++key->opens;
  *phkResult = winsim::AddKeyHandle(key);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                                    LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                    LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                    LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                    LPDWORD lpcbSecurityDescriptor,
                                    PFILETIME lpftLastWriteTime) {
  if (DWORD code = winsim::FaultCode("RegQueryInfoKeyA"))
    return static_cast<LSTATUS>(code);
  Guard guard(winsim::Lock());
  std::shared_ptr<winsim::KeyNode> key = winsim::KeyOf(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  // Name lengths are in UTF-16 units without the terminator: a longest child of "COM3" gives 4,
  // and a caller must pass RegEnumKeyExW room for 5.
  DWORD maxSubKey = 0;
  for (const auto& child : key->children) {
    maxSubKey = std::max(maxSubKey, static_cast<DWORD>(child->name.size()));
  }
  DWORD maxValueName = 0;
  DWORD maxValue = 0;
  for (const auto& value : key->values) {
    maxValueName = std::max(maxValueName, static_cast<DWORD>(value.name.size()));
    // Value sizes are in bytes, unlike the name lengths, and include a terminator where the stored
    // data has one.
    maxValue = std::max(maxValue, static_cast<DWORD>(value.data.bytes.size()));
  }
  // Keys have no class here, so the class reads as an empty string; the terminator is written only
  // when the buffer has room for it.
  if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) lpClass[0] = '\0';
  if (lpcchClass != nullptr) *lpcchClass = 0;
  if (lpcSubKeys != nullptr) *lpcSubKeys = static_cast<DWORD>(key->children.size());
  if (lpcbMaxSubKeyLen != nullptr) *lpcbMaxSubKeyLen = maxSubKey;
  if (lpcbMaxClassLen != nullptr) *lpcbMaxClassLen = 0;
  if (lpcValues != nullptr) *lpcValues = static_cast<DWORD>(key->values.size());
  if (lpcbMaxValueNameLen != nullptr) *lpcbMaxValueNameLen = maxValueName;
  if (lpcbMaxValueLen != nullptr) *lpcbMaxValueLen = maxValue;
  if (lpcbSecurityDescriptor != nullptr) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName,
                                 LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                                 LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (DWORD code = winsim::FaultCode("RegEnumKeyExW")) return static_cast<LSTATUS>(code);
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  Guard guard(winsim::Lock());
  std::shared_ptr<winsim::KeyNode> key = winsim::KeyOf(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  // The index is a position in the current child order, so adding or reordering keys between calls
  // can make an enumeration skip or repeat one.
  if (dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
  // For "COM3" a length of 5 succeeds and comes back as 4, while 4 gives ERROR_MORE_DATA with
  // buffer and length untouched.
  const std::u16string& name = key->children[dwIndex]->name;
  // The length given counts the terminator; the one given back does not.
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), lpName);
  lpName[name.size()] = u'\0';
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) lpClass[0] = u'\0';
  if (lpcchClass != nullptr) *lpcchClass = 0;
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD,
                                    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (DWORD code = winsim::FaultCode("RegQueryValueExW"))
    return static_cast<LSTATUS>(code);
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  Guard guard(winsim::Lock());
  std::shared_ptr<winsim::KeyNode> key = winsim::KeyOf(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  // Counted before the lookup, so size queries and reads of missing values count too.
  ++key->valueReads;
  const winsim::RegistryValue* value = key->FindValue(winsim::Name(lpValueName));
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  const std::vector<uint8_t>& bytes = value->data.bytes;
  auto size = static_cast<DWORD>(bytes.size());
  if (lpType != nullptr) *lpType = value->data.type;
  // With no buffer this is a size query, which succeeds; a caller can allocate that many bytes and
  // call again.
  if (lpData == nullptr) {
    if (lpcbData != nullptr) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // The parameter carries the room in and the size out, so the room is saved before it is
  // overwritten. A 10-byte value with room for 4 returns ERROR_MORE_DATA and 10, with no data
  // copied; with room for 16 it copies 10 bytes and passes both numbers to ScribbleTail.
  DWORD room = *lpcbData;
  *lpcbData = size;
  if (size > room) return ERROR_MORE_DATA;
  std::copy(bytes.begin(), bytes.end(), lpData);
  winsim::ScribbleTail(lpData, size, room);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS RegCloseKey(HKEY hKey) {
  if (DWORD code = winsim::FaultCode("RegCloseKey")) return static_cast<LSTATUS>(code);
  // The predefined root is not a KeyHandle; KeyOf maps it straight to the tree, so there is
  // nothing to give up.
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  // Declared outside the block so that the reference taken from the handle table is dropped after
  // the lock is released.
  std::shared_ptr<winsim::Object> object;
  {
    Guard guard(winsim::Lock());
    auto handle = winsim::Find<winsim::KeyHandle>(reinterpret_cast<HANDLE>(hKey),
                                                  winsim::Kind::kKey);
    if (!handle) return ERROR_INVALID_HANDLE;
    object = winsim::TakeHandle(reinterpret_cast<HANDLE>(hKey));
  }
  return ERROR_SUCCESS;
}
