// The fd that JavaScript holds is the port's Windows handle cut to 32 bits.
// Windows keeps handle values valid under that cut and sign extension back
// (the rule that lets 32-bit and 64-bit processes share handles).
#ifndef TARNWICK_ADDON_FD_H_
#define TARNWICK_ADDON_FD_H_

#include <cstdint>

#include "win/win.h"

namespace tarnwick {

inline HANDLE HandleFromFd(int32_t fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

inline int32_t FdFromHandle(HANDLE handle) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
}

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_FD_H_
