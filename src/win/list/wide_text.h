// Wide text in the platform's own UTF-16 character type, and the bounded ways
// to take it out of what a Windows call wrote into a buffer.
#ifndef TARNWICK_LIST_WIDE_TEXT_H_
#define TARNWICK_LIST_WIDE_TEXT_H_

#include <cstddef>
#include <string>

#include "win/win.h"

namespace tarnwick {

static_assert(sizeof(WCHAR) == 2, "WCHAR must be a UTF-16 code unit");
using WideText = std::basic_string<WCHAR>;

// The characters of `chars` up to its first NUL, or all `count` of them when
// there is none.
WideText TextFromChars(const WCHAR* chars, size_t count);

// The text in data that a call gave back: `size` bytes as the call reported
// them, of which no more than `capacity` (the buffer's size) are read. Neither
// the type nor a terminator is trusted: the text ends at the first NUL or at
// the end of the data, and an odd last byte is dropped.
WideText TextFromData(const BYTE* data, size_t size, size_t capacity);

}  // namespace tarnwick

#endif  // TARNWICK_LIST_WIDE_TEXT_H_
