// Windows promises nothing about a caller's buffer past the data that a call
// copied into it. The stand-in fills that tail, so that code relying on what
// was there before (a terminator it never got) shows itself in tests.
#ifndef WINSIM_SRC_SCRIBBLE_H_
#define WINSIM_SRC_SCRIBBLE_H_

#include <cstring>

#include "winsim/types.h"

namespace winsim {

inline void ScribbleTail(BYTE* buffer, DWORD from, DWORD size) {
  if (buffer != nullptr && size > from) memset(buffer + from, 0x5A, size - from);
}

}  // namespace winsim

#endif  // WINSIM_SRC_SCRIBBLE_H_
