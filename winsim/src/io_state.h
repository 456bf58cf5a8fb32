// Internal state of the stand-in's threads, events and overlapped requests,
// shared by threads.cc, io.cc and the functions that end requests (PurgeComm,
// CloseHandle). Callers hold Lock() unless a function says otherwise.
#ifndef WINSIM_SRC_IO_STATE_H_
#define WINSIM_SRC_IO_STATE_H_

#include <condition_variable>
#include <deque>
#include <memory>

#include "state.h"

namespace winsim {

struct Device;
struct PortHandle;

// Every wait in the stand-in sleeps on this, with Lock(), and looks at its
// own condition again whenever anything changes.
std::condition_variable& Changed();

// A completion routine queued to a thread, with what it is called with.
struct Apc {
  LPOVERLAPPED_COMPLETION_ROUTINE routine;
  DWORD code;
  DWORD bytes;
  LPOVERLAPPED overlapped;
};

// What the stand-in keeps for a thread that issues I/O: the routines waiting
// for it to enter an alertable wait, and whether it has ended.
// While the thread is inside a call that blocks (FlushFileBuffers), `blocked`
// is set and CancelSynchronousIo counts its cancels in `syncCancels`.
struct ThreadState {
  std::deque<Apc> apcs;
  bool ended = false;
  bool blocked = false;
  unsigned syncCancels = 0;
};

// The calling thread's state, made on first use (for threads the stand-in did
// not start as well).
std::shared_ptr<ThreadState> CurrentThread();
// Thread objects alive: a handle still open, or the thread still running.
int LiveThreads();
// The state of the thread that `handle` names; null when it names no thread.
std::shared_ptr<ThreadState> ThreadOf(HANDLE handle);

struct EventObject : Object {
  EventObject(bool manual, bool signalled)
      : Object(Kind::kEvent), manualReset(manual), signalled(signalled) {}
  bool manualReset;
  bool signalled;
};

// One overlapped read or write, from its issue until its completion.
struct Request {
  enum class Op { kRead, kWrite };
  Op op;
  const PortHandle* port;  // the handle it was issued on
  uint8_t* data;
  DWORD count;
  DWORD done = 0;
  LPOVERLAPPED overlapped;
  LPOVERLAPPED_COMPLETION_ROUTINE routine;  // null: completion sets the event
  std::shared_ptr<ThreadState> issuer;      // runs the routine, or waits
  std::shared_ptr<EventObject> event;
  bool immediate = false;  // read time-outs that return at once
  bool deferred = false;   // completes only when someone waits for it
};

// Requests in flight, counted from their issue until their routine has run
// (or, without a routine, until they complete).
void CountRequest(int delta);
int PendingCount();

// Forgets the log of I/O calls and the stale last errors still to be left.
void ResetIo();

// Moves bytes between the port, its far side and its requests, and completes
// every request that can complete now.
void Pump(Device& device);
// Ends the port's pending writes and/or reads with ERROR_OPERATION_ABORTED.
void AbortRequests(Device& device, bool writes, bool reads);
// Ends every request pending on the port with `code`.
void EndRequests(Device& device, DWORD code);
// Ends the requests of one handle: all of them, or only the one on
// `overlapped`. Returns how many it ended.
int CancelRequests(const PortHandle& port, LPOVERLAPPED overlapped);

// OVERLAPPED.Internal while a request is in flight, and the error code that
// Internal holds once it has ended (0 for success).
ULONG_PTR PendingStatus();
DWORD CodeOf(ULONG_PTR internal);

}  // namespace winsim

#endif  // WINSIM_SRC_IO_STATE_H_
