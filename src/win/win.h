// The one door to the Windows API. Everything above src/win is written against
// the real Windows names; on Windows they come from the SDK (or mingw-w64), and
// on Linux from winsim, our stand-in, so the same sources build for both.
#ifndef TARNWICK_WIN_WIN_H_
#define TARNWICK_WIN_WIN_H_

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// setupapi.h and the delay-load header need windows.h first.
// clang-format off
#include <delayimp.h>
#include <setupapi.h>
#include <devpkey.h>
// clang-format on
// StringFromGUID2, which the lean windows.h leaves out.
#include <objbase.h>
// A wide-string literal in the platform's own wide-character type.
#define WTEXT(s) L##s
#else
#include "winsim/winsim.h"
#define WTEXT(s) u##s
#endif

#endif  // TARNWICK_WIN_WIN_H_
