// The stand-in's registry: a tree of keys below HKEY_LOCAL_MACHINE, each with
// its values and its sub-keys in enumeration order, and the handles open on
// them. Device hardware keys are trees of their own, outside it.
#ifndef WINSIM_SRC_REGISTRY_TREE_H_
#define WINSIM_SRC_REGISTRY_TREE_H_

#include <memory>
#include <string>
#include <vector>

#include "state.h"
#include "winsim/control.h"
#include "winsim/registry.h"

namespace winsim {

// Key and value names compare without regard to case, as in Windows.
bool SameName(const std::u16string& a, const std::u16string& b);

struct RegistryValue {
  std::u16string name;
  control::Data data;
};

struct KeyNode {
  std::u16string name;
  std::vector<std::shared_ptr<KeyNode>> children;  // in enumeration order
  std::vector<RegistryValue> values;
  int opens = 0;
  int valueReads = 0;

  std::shared_ptr<KeyNode> Child(const std::u16string& childName) const;
  // The existing sub-key of that name, or a new one in name order.
  std::shared_ptr<KeyNode> AddChild(const std::u16string& childName);
  const RegistryValue* FindValue(const std::u16string& valueName) const;
  void SetValue(const std::u16string& valueName, const control::Data& data);
};

struct KeyHandle : Object {
  KeyHandle() : Object(Kind::kKey) {}
  std::shared_ptr<KeyNode> node;
};

// Callers hold Lock().
// The key at `path` below `from` (an empty path is `from` itself), or null.
std::shared_ptr<KeyNode> FindKey(const std::shared_ptr<KeyNode>& from,
                                 const std::u16string& path);
// The key of a predefined or open handle, or null.
std::shared_ptr<KeyNode> KeyOf(HKEY key);
HKEY AddKeyHandle(std::shared_ptr<KeyNode> node);
void ClearRegistry();

}  // namespace winsim

#endif  // WINSIM_SRC_REGISTRY_TREE_H_
