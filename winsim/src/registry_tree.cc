// The key tree and the control side's way to build it and look inside.
#include "registry_tree.h"

#include <algorithm>

namespace winsim {
namespace {

// Builds and searches a tree of keys whose names compare without regard to ASCII case; other
// letters must match exactly. Control functions create paths through MakeKey and read them through
// FindKey, both starting at Root(), while API handles enter through KeyOf. Nodes are shared, so an
// open handle keeps its node even after the tree is replaced. The control functions take Lock()
// themselves; the helpers and KeyNode methods expect it to be held.
char16_t Folded(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// Compares unit by unit, not by number, so "COM10" sorts before "COM2".
bool NameBefore(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char16_t x, char16_t y) { return Folded(x) < Folded(y); });
}

// Keeps empty parts: an empty path gives one, and a trailing backslash adds one at the end. The
// callers decide what an empty part means.
std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::shared_ptr<KeyNode>& Root() {
  static std::shared_ptr<KeyNode> root = std::make_shared<KeyNode>();
  return root;
}

// Creates whatever is missing along the path. Empty parts are skipped here, whereas FindKey
// refuses them.
std::shared_ptr<KeyNode> MakeKey(const std::u16string& path) {
  std::shared_ptr<KeyNode> node = Root();
  for (const std::u16string& part : SplitPath(path)) {
    if (!part.empty()) node = node->AddChild(part);
  }
  return node;
}

}  // namespace

bool SameName(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return Folded(x) == Folded(y); });
}

std::shared_ptr<KeyNode> KeyNode::Child(const std::u16string& childName) const {
  for (const auto& child : children) {
    if (SameName(child->name, childName)) return child;
  }
  return nullptr;
}

// A name that differs only in case returns the existing child with its first spelling. A new one
// goes before the first child that sorts after it, which keeps the list sorted unless
// SetSubKeyOrder has rearranged it.
std::shared_ptr<KeyNode> KeyNode::AddChild(const std::u16string& childName) {
  if (std::shared_ptr<KeyNode> existing = Child(childName)) return existing;
  auto child = std::make_shared<KeyNode>();
  child->name = childName;
  auto at = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return NameBefore(childName, c->name); });
  children.insert(at, child);
  return child;
}

// The pointer leads into the values vector, so it is good only until a value is added.
const RegistryValue* KeyNode::FindValue(const std::u16string& valueName) const {
  for (const RegistryValue& value : values) {
    if (SameName(value.name, valueName)) return &value;
  }
  return nullptr;
}

void KeyNode::SetValue(const std::u16string& valueName, const control::Data& data) {
  for (RegistryValue& value : values) {
    if (SameName(value.name, valueName)) {
      value.data = data;
      return;
    }
  }
  values.push_back({valueName, data});
}

std::shared_ptr<KeyNode> FindKey(const std::shared_ptr<KeyNode>& from,
                                 const std::u16string& path) {
  std::shared_ptr<KeyNode> node = from;
  // Needed before the split, which would yield one empty part and make the loop refuse the path.
  if (path.empty()) return node;
  // Windows refuses empty parts ("A\\B", a leading backslash) as well.
  for (const std::u16string& part : SplitPath(path)) {
    if (part.empty() || !(node = node->Child(part))) return nullptr;
  }
  return node;
}

std::shared_ptr<KeyNode> KeyOf(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return Root();
  auto handle = Find<KeyHandle>(reinterpret_cast<HANDLE>(key), Kind::kKey);
  return handle ? handle->node : nullptr;
}

HKEY AddKeyHandle(std::shared_ptr<KeyNode> node) {
  auto handle = std::make_shared<KeyHandle>();
  handle->node = std::move(node);
  return reinterpret_cast<HKEY>(AddHandle(handle));
}

// Puts in a new root instead of emptying the old one, so handles still open go on reading the old
// nodes.
void ClearRegistry() { Root() = std::make_shared<KeyNode>(); }

namespace control {

// Stores UTF-16 low byte first with a two-byte terminator: "AB" becomes 41 00 42 00 00 00 in hex,
// 6 bytes.
Data TextData(const std::u16string& text) {
  Data data{REG_SZ, {}};
  for (char16_t c : text) {
    data.bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    data.bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  data.bytes.push_back(0);
  data.bytes.push_back(0);
  return data;
}

void AddRegistryKey(const std::u16string& path) {
  Guard guard(Lock());
  MakeKey(path);
}

void SetRegistryValue(const std::u16string& path, const std::u16string& name,
                      const Data& data) {
  Guard guard(Lock());
  MakeKey(path)->SetValue(name, data);
}

bool SetSubKeyOrder(const std::u16string& path,
                    const std::vector<std::u16string>& names) {
  Guard guard(Lock());
  std::shared_ptr<KeyNode> key = FindKey(Root(), path);
  if (!key) return false;
  std::vector<std::shared_ptr<KeyNode>> ordered;
  for (const std::u16string& name : names) {
    auto it = std::find_if(key->children.begin(), key->children.end(),
                           [&](const auto& c) { return SameName(c->name, name); });
    // Unknown names are skipped, and so is a repeated one, since its key has already been moved
    // out.
    if (it == key->children.end()) continue;
    ordered.push_back(*it);
    key->children.erase(it);
  }
  // Children not named follow in their previous order: A, B, C with names C, A becomes C, A, B.
  ordered.insert(ordered.end(), key->children.begin(), key->children.end());
  key->children = std::move(ordered);
  return true;
}

bool GetKeyReads(const std::u16string& path, KeyReads* reads) {
  Guard guard(Lock());
  std::shared_ptr<KeyNode> key = FindKey(Root(), path);
  if (!key) return false;
  reads->opens = key->opens;
  reads->valueReads = key->valueReads;
  return true;
}

}  // namespace control
}  // namespace winsim
