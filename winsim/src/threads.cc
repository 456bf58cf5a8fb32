// Threads, events and waits. A thread of the stand-in is a detached pthread
// whose object stays alive while its handle is open or it still runs; its
// completion routines run only inside its own alertable SleepEx.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "io_state.h"
#include "winsim/control.h"
#include "winsim/io.h"

namespace winsim {
namespace {

std::atomic<int> live_threads{0};
// Held threads wait before their start routine, held routines stay queued:
// a test acts between a request's start and its first call, or between two
// of its calls.
bool hold_threads = false;
bool hold_routines = false;

struct ThreadObject : Object {
  ThreadObject() : Object(Kind::kThread) { ++live_threads; }
  ~ThreadObject() override { --live_threads; }
  std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
};

// The calling thread's state. Its destructor runs when the thread ends, also
// for threads that the stand-in did not start. Initial-exec, so that it lives
// in the static TLS block that comes and goes with the thread's stack: the
// block glibc would otherwise allocate for a dlopen'ed library is freed, once
// a detached thread has ended, by whichever thread next ends or starts, behind
// a lock of glibc's own that ThreadSanitizer cannot see.
struct Self {
  std::shared_ptr<ThreadState>* state = nullptr;
  ~Self() {
    Guard guard(Lock());
    if (state == nullptr) return;
    (*state)->ended = true;
    delete state;
    state = nullptr;
    Changed().notify_all();
  }
};
__attribute__((tls_model("initial-exec"))) thread_local Self self;

// Callers hold Lock().
void SetSelf(std::shared_ptr<ThreadState> state) {
  if (self.state == nullptr) self.state = new std::shared_ptr<ThreadState>();
  *self.state = std::move(state);
}

struct Start {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
};

// Marks the thread ended however it leaves its routine: by returning, or by
// ExitThread, whose unwinding runs this destructor. The thread's reference
// to its object goes in the same locked step, so a waiter that sees the
// thread ended also sees it no longer counted.
struct Ending {
  std::unique_ptr<Start>& start;
  ~Ending() {
    Guard guard(Lock());
    start->thread->state->ended = true;
    start->thread.reset();
    Changed().notify_all();
  }
};

void* RunThread(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  {
    std::unique_lock<std::mutex> lock(Lock());
    SetSelf(start->thread->state);
    Changed().wait(lock, [] { return !hold_threads; });
  }
  Ending ending{start};
  start->routine(start->parameter);
  return nullptr;
}

// Waits with `lock` held until `ready()`, for at most `milliseconds`.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready) {
  if (milliseconds == INFINITE) {
    Changed().wait(lock, ready);
    return true;
  }
  return Changed().wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

std::condition_variable& Changed() {
  // Never destroyed: a detached thread may still be ending, and notifying,
  // while the process runs its exit handlers.
  static auto* changed = new std::condition_variable;
  return *changed;
}

std::shared_ptr<ThreadState> CurrentThread() {
  if (self.state == nullptr) SetSelf(std::make_shared<ThreadState>());
  return *self.state;
}

int LiveThreads() { return live_threads; }

std::shared_ptr<ThreadState> ThreadOf(HANDLE handle) {
  std::shared_ptr<Object> object = FindHandle(handle);
  if (!object || object->kind != Kind::kThread) return nullptr;
  return std::static_pointer_cast<ThreadObject>(object)->state;
}

namespace control {

void HoldThreads(bool hold) {
  Guard guard(Lock());
  hold_threads = hold;
  Changed().notify_all();
}

void HoldRoutines(bool hold) {
  Guard guard(Lock());
  hold_routines = hold;
  Changed().notify_all();
}

}  // namespace control

}  // namespace winsim

using winsim::Guard;

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T,
                               LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                               LPDWORD threadId) {
  if (winsim::Faulted("CreateThread")) return nullptr;
  auto thread = std::make_shared<winsim::ThreadObject>();
  HANDLE handle;
  {
    Guard guard(winsim::Lock());
    handle = winsim::AddHandle(thread);
  }
  auto* begin = new winsim::Start{thread, start, parameter};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  int failed = pthread_create(&id, &attributes, winsim::RunThread, begin);
  pthread_attr_destroy(&attributes);
  if (failed) {
    delete begin;
    Guard guard(winsim::Lock());
    winsim::TakeHandle(handle);
    return winsim::FailWith<HANDLE>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle));
  return handle;
}

extern "C" void ExitThread(DWORD) {
  // Unwinds the thread's stack; RunThread's Ending marks it ended.
  pthread_exit(nullptr);
}

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (winsim::Faulted("WaitForSingleObject")) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(winsim::Lock());
  std::shared_ptr<winsim::Object> object = winsim::FindHandle(handle);
  if (object && object->kind == winsim::Kind::kThread) {
    auto thread = std::static_pointer_cast<winsim::ThreadObject>(object);
    std::shared_ptr<winsim::ThreadState> state = thread->state;
    if (!winsim::WaitUntil(lock, milliseconds, [&] { return state->ended; })) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }
  if (object && object->kind == winsim::Kind::kEvent) {
    auto event = std::static_pointer_cast<winsim::EventObject>(object);
    if (!winsim::WaitUntil(lock, milliseconds, [&] { return event->signalled; })) {
      return WAIT_TIMEOUT;
    }
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
  }
  return winsim::FailWith(ERROR_INVALID_HANDLE, WAIT_FAILED);
}

// SleepEx cannot fail, so it has no fault switch.
extern "C" DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  if (!alertable) {
    // Nothing ends a sleep that is not alertable early.
    auto span = milliseconds == INFINITE ? std::chrono::milliseconds(INT32_MAX)
                                         : std::chrono::milliseconds(milliseconds);
    std::this_thread::sleep_for(span);
    return 0;
  }
  std::unique_lock<std::mutex> lock(winsim::Lock());
  std::shared_ptr<winsim::ThreadState> state = winsim::CurrentThread();
  auto due = [&] { return !state->apcs.empty() && !winsim::hold_routines; };
  if (!winsim::WaitUntil(lock, milliseconds, due)) return 0;
  // Routines run one at a time, without the lock, and a routine queued
  // meanwhile runs in this same wait.
  while (due()) {
    winsim::Apc apc = state->apcs.front();
    state->apcs.pop_front();
    lock.unlock();
    apc.routine(apc.code, apc.bytes, apc.overlapped);
    lock.lock();
    winsim::CountRequest(-1);
  }
  return WAIT_IO_COMPLETION;
}

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                               LPCSTR) {
  if (winsim::Faulted("CreateEventA")) return nullptr;
  Guard guard(winsim::Lock());
  return winsim::AddHandle(
      std::make_shared<winsim::EventObject>(manualReset != FALSE, initialState != FALSE));
}
