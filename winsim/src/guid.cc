// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}":
// ole32's StringFromGUID2, and parsing for the control side.
#include <cstring>

#include "state.h"
#include "winsim/control.h"
#include "winsim/winsim.h"

namespace winsim {
namespace {

// The bytes of a GUID in the order its text shows them; the first three
// fields are little-endian in memory.
const int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Where each pair of hex digits starts in the text, braces included.
const int kTextAt[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
constexpr int kTextLength = 38;

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

namespace control {

bool ParseGuidText(const std::u16string& text, std::vector<uint8_t>* bytes) {
  if (text.size() != kTextLength || text[0] != u'{' || text[37] != u'}') return false;
  for (int at : {9, 14, 19, 24}) {
    if (text[at] != u'-') return false;
  }
  bytes->assign(16, 0);
  for (int i = 0; i < 16; ++i) {
    int high = HexValue(text[kTextAt[i]]);
    int low = HexValue(text[kTextAt[i] + 1]);
    if (high < 0 || low < 0) return false;
    (*bytes)[kTextOrder[i]] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace control
}  // namespace winsim

extern "C" int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (winsim::Faulted("StringFromGUID2")) return 0;
  if (lpsz == nullptr || cchMax < winsim::kTextLength + 1) return 0;
  uint8_t bytes[16];
  memcpy(bytes, &rguid, sizeof(bytes));
  const char16_t* digits = u"0123456789ABCDEF";
  std::u16string text = u"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  for (int i = 0; i < 16; ++i) {
    uint8_t byte = bytes[winsim::kTextOrder[i]];
    text[winsim::kTextAt[i]] = digits[byte >> 4];
    text[winsim::kTextAt[i] + 1] = digits[byte & 0xF];
  }
  memcpy(lpsz, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return winsim::kTextLength + 1;
}
