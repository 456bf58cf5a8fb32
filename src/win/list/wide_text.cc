#include "win/list/wide_text.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

WideText TextFromChars(const WCHAR* chars, size_t count) {
  const WCHAR* end = std::find(chars, chars + count, WCHAR{0});
  return WideText(chars, end);
}

WideText TextFromData(const BYTE* data, size_t size, size_t capacity) {
  size_t count = std::min(size, capacity) / sizeof(WCHAR);
  WideText text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Byte by byte: the data need not be aligned for WCHAR.
    WCHAR c;
    memcpy(&c, data + i * sizeof(WCHAR), sizeof(WCHAR));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace tarnwick
