// The control side of the stand-in: what tests use to build virtual devices,
// look inside them, make calls fail and count what is still alive. The
// winsim.node addon hands this to JavaScript.
#ifndef WINSIM_CONTROL_H_
#define WINSIM_CONTROL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {
namespace control {

struct Counters {
  int handles = 0;  // every live handle, of any kind
  int ports = 0;
  int threads = 0;
  int events = 0;
  int keys = 0;
  int deviceSets = 0;
  int pending = 0;  // overlapped requests in flight
};
Counters GetCounters();

// Forgets every device, fault, hidden function and log. Live handles stay (and
// stay counted), so a leak is never hidden by a reset.
void Reset();

// Hands out handle values with bit 31 set, which JavaScript sees as negative fds.
void SetHighHandleValues(bool on);

// The calls since the last look of the functions that take a port's handle
// (comm, I/O, FlushFileBuffers) and of CloseHandle, with the value each was
// given, whatever it named; oldest first. Clears them.
struct HandleCall {
  std::string function;
  int32_t fd = 0;
};
std::vector<HandleCall> TakeHandleCalls();

// While on, every thread that CreateThread starts waits before it runs its
// routine; turning it off lets them all go.
void HoldThreads(bool hold);

// While on, completion routines stay queued: no alertable wait runs them
// (nor returns) until it is turned off.
void HoldRoutines(bool hold);

// The next `count` calls of `function` (after `skip` calls that still succeed)
// fail with `code`; a negative count fails every call. Count 0 disarms.
void FailCalls(const std::string& function, DWORD code, int count, int skip);

// Makes GetProcAddress find nothing for `name`.
void HideProc(const std::string& name, bool hide);
void ResetProcs();

// Virtual COM devices. A single port's far end is the test itself; a pair is
// a null-modem cable between two ports.
bool AddPort(const std::string& name);
bool AddPair(const std::string& a, const std::string& b);
bool RemovePort(const std::string& name);

struct CreateFileCall {
  bool made = false;
  std::string path;
  DWORD access = 0;
  DWORD shareMode = 0;
  DWORD creation = 0;
  DWORD flags = 0;
};
CreateFileCall LastCreateFile();

struct PortView {
  DCB dcb{};             // what the driver applies now
  bool offered = false;  // whether SetCommState was ever called
  DCB offeredDcb{};      // the last DCB handed to SetCommState, applied or not
  COMMTIMEOUTS timeouts{};
  std::vector<DWORD> purges;      // PurgeComm flags, in call order
  std::vector<DWORD> shareModes;  // of the handles open on the port now
  size_t received = 0;            // bytes waiting for the port to read
  size_t transmitted = 0;         // bytes the port wrote that the peer has not taken
};
bool ViewPort(const std::string& name, PortView* view);

// What the driver reports from now on (a rate no real driver would give, say).
bool SetPortDcb(const std::string& name, const DCB& dcb);

// The far end of a single port: bytes for the port to read, and bytes it wrote.
bool PeerWrite(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> PeerRead(const std::string& name);

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_H_
