// The control side of the stand-in's overlapped I/O: how fast the far side of
// a port takes what it writes, how its reads complete, and a log of requests.
#ifndef WINSIM_CONTROL_IO_H_
#define WINSIM_CONTROL_IO_H_

#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {
namespace control {

// The far side stops taking bytes: writes on the port stay pending and
// FlushFileBuffers waits, until released.
bool HoldPeer(const std::string& name, bool hold);

// The next writes on the port each complete with at most the next of these
// counts (0 completes a write with no bytes); later writes are taken whole.
bool WritePieces(const std::string& name, const std::vector<DWORD>& pieces);

// ReadFile on the port answers ERROR_IO_PENDING even when it could finish at
// once, and finishes when GetOverlappedResult waits for it.
bool DeferReads(const std::string& name, bool defer);

// The next call of `function` (WriteFileEx or ReadFileEx) issues its request
// and returns TRUE, yet leaves `code` as the last error.
void SucceedWithError(const std::string& function, DWORD code);

struct IoCall {
  std::string function;
  int32_t fd = 0;   // the handle as a 32-bit fd
  DWORD count = 0;  // bytes asked for, where the call takes a count
};
// The overlapped calls made since the last look, oldest first; clears them.
std::vector<IoCall> TakeIoCalls();

void ResetIo();

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_IO_H_
