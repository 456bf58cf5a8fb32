// The eleven JavaScript functions of the addon, each defined beside the work
// it starts (src/port, src/io, src/list).
#ifndef TARNWICK_ADDON_ENTRIES_H_
#define TARNWICK_ADDON_ENTRIES_H_

#include <napi.h>

namespace tarnwick {

Napi::Value Set(const Napi::CallbackInfo& info);
Napi::Value Get(const Napi::CallbackInfo& info);
Napi::Value GetBaudRate(const Napi::CallbackInfo& info);
Napi::Value Open(const Napi::CallbackInfo& info);
Napi::Value Update(const Napi::CallbackInfo& info);
Napi::Value Close(const Napi::CallbackInfo& info);
Napi::Value Flush(const Napi::CallbackInfo& info);
Napi::Value Drain(const Napi::CallbackInfo& info);
Napi::Value Write(const Napi::CallbackInfo& info);
Napi::Value Read(const Napi::CallbackInfo& info);
Napi::Value List(const Napi::CallbackInfo& info);

// Not among the eleven, what the Port asks of the addon besides: that a
// port closes with the thread that opened it (addon/thread_ports.h),
// and that its line settings change while it stays open (src/port/update.cc).
Napi::Value CloseWithThread(const Napi::CallbackInfo& info);
Napi::Value UpdateLineSettings(const Napi::CallbackInfo& info);

#ifdef TARNWICK_WAIT_LINES
// Not one of the eleven either: a wait for a change of the modem lines, where
// the system's drivers can tell of one (src/unix/wait_lines_linux.cc).
Napi::Value WaitLines(const Napi::CallbackInfo& info);
#endif

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_ENTRIES_H_
