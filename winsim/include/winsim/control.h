// The control side of the stand-in: what tests use to build virtual devices
// and fixtures, look inside them, make calls fail and count what is still
// alive. The winsim.node addon hands this to JavaScript.
#ifndef WINSIM_CONTROL_H_
#define WINSIM_CONTROL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {
namespace control {

// What a test arms for itself, put back: faults, hidden functions, held
// threads and routines, high handle values, stale last errors, the logs, and
// how each port's far side paces it. Devices, fixtures, what a port was set
// to and live handles stay, so a leak is never hidden by a reset.
void Reset();

// The next `count` calls of `function` (after `skip` calls that still succeed)
// fail with `code`; a negative count fails every call. Count 0 disarms.
void FailCalls(const std::string& function, DWORD code, int count, int skip);

// Makes GetProcAddress find nothing for `name`.
void HideProc(const std::string& name, bool hide);

// Hands out handle values with bit 31 set, which JavaScript sees as negative fds.
void SetHighHandleValues(bool on);

// While on, every thread that CreateThread starts waits before it runs its
// routine; turning it off lets them all go.
void HoldThreads(bool hold);

// While on, completion routines stay queued: no alertable wait runs them
// (nor returns) until it is turned off.
void HoldRoutines(bool hold);

// The next call of `function` (WriteFileEx or ReadFileEx) issues its request
// and returns TRUE, yet leaves `code` as the last error.
void SucceedWithError(const std::string& function, DWORD code);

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

// The calls since the last look, oldest first; each look clears them. Handle
// calls are those of the functions that take a port's handle (comm, I/O,
// FlushFileBuffers) and of CloseHandle, with the value each was given,
// whatever it named; I/O calls are the overlapped ones.
struct HandleCall {
  std::string function;
  int32_t fd = 0;
};
std::vector<HandleCall> TakeHandleCalls();
struct IoCall {
  std::string function;
  int32_t fd = 0;   // the handle as a 32-bit fd
  DWORD count = 0;  // bytes asked for, where the call takes a count
};
std::vector<IoCall> TakeIoCalls();

struct CreateFileCall {
  bool made = false;
  std::string path;
  DWORD access = 0;
  DWORD shareMode = 0;
  DWORD creation = 0;
  DWORD flags = 0;
};
CreateFileCall LastCreateFile();

// Virtual COM devices. A single port's far end is the test itself; a pair is
// a null-modem cable between two ports.
bool AddPort(const std::string& name);
bool AddPair(const std::string& a, const std::string& b);
bool RemovePort(const std::string& name);

// Pulls the device out, as a USB serial adapter is: every request pending on
// it ends with `code`, every later read or write on a handle still open on it
// fails with `code`, and opening it fails as for a port that does not exist.
// Closing those handles still succeeds.
bool Unplug(const std::string& name, DWORD code);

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

// The far side stops taking bytes: writes on the port stay pending and
// FlushFileBuffers waits, until released.
bool HoldPeer(const std::string& name, bool hold);

// The next writes on the port each complete with at most the next of these
// counts (0 completes a write with no bytes); later writes are taken whole.
bool WritePieces(const std::string& name, const std::vector<DWORD>& pieces);

// ReadFile on the port answers ERROR_IO_PENDING even when it could finish at
// once, and finishes when GetOverlappedResult waits for it.
bool DeferReads(const std::string& name, bool defer);

// The modem lines: what a port drives, its event mask and the escape
// functions it was asked for.
struct LinesView {
  bool rts = false;
  bool dtr = false;
  bool brk = false;            // the line is held in the break state
  DWORD mask = 0;              // the event mask
  std::vector<DWORD> escapes;  // EscapeCommFunction codes, in call order
};
bool ViewLines(const std::string& name, LinesView* view);

// The inputs of a single port as MS_ bits, ring included. A port of a pair
// refuses: its inputs are its peer's outputs.
bool SetModemStatus(const std::string& name, DWORD status);

// The event mask as if another program had set it.
bool SetEventMask(const std::string& name, DWORD mask);

// Registry or property data exactly as stored: a type and raw bytes, which
// need not be terminated, well formed, or of the type's size.
struct Data {
  DWORD type = 0;
  std::vector<uint8_t> bytes;
};
// A REG_SZ value as Windows stores one: UTF-16 with its terminator.
Data TextData(const std::u16string& text);

// Fixture devices of the ports setup class.
struct FixtureDevice {
  std::u16string instanceId;
  bool present = true;
  std::optional<Data> location;      // SPDRP_LOCATION_INFORMATION
  std::optional<Data> friendlyName;  // SPDRP_FRIENDLYNAME
  std::optional<Data> manufacturer;  // SPDRP_MFG
  bool hardwareKey = true;           // whether SetupDiOpenDevRegKey finds one
  std::optional<Data> portName;      // the hardware key's "PortName"
  std::optional<Data> containerId;   // DEVPKEY_Device_ContainerId
};
// Devices enumerate in the order they were added.
void AddPortClassDevice(const FixtureDevice& device);
// Removes the devices with this instance ID; false when there is none.
bool RemovePortClassDevice(const std::u16string& instanceId);

// Forgets every fixture device and every registry key.
void ClearListing();

// Paths are below HKEY_LOCAL_MACHINE, parts joined by backslashes; missing
// keys on the way are made.
void AddRegistryKey(const std::u16string& path);
void SetRegistryValue(const std::u16string& path, const std::u16string& name,
                      const Data& data);
// Sub-keys enumerate in case-insensitive name order, as in Windows, until a
// test sets an order: the named sub-keys first, in the order given, then the
// rest. False when the key does not exist.
bool SetSubKeyOrder(const std::u16string& path, const std::vector<std::u16string>& names);

struct KeyReads {
  int opens = 0;       // successful RegOpenKeyExW of the key
  int valueReads = 0;  // RegQueryValueExW on a handle of the key
};
bool GetKeyReads(const std::u16string& path, KeyReads* reads);

// Whether GUID text in braces parses, into 16 bytes as Windows lays them out.
bool ParseGuidText(const std::u16string& text, std::vector<uint8_t>* bytes);

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_H_
