// Entries that every system's binding shares: each checks its arguments, in
// the same order and with the same messages everywhere, then queues the
// system's record for the work. A record is made only once every argument
// has passed, and options are read after it is made, so a throwing getter
// releases it without a callback.
#ifndef TARNWICK_ADDON_QUEUE_ENTRIES_H_
#define TARNWICK_ADDON_QUEUE_ENTRIES_H_

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/options.h"

namespace tarnwick {

// fn(fd, callback): a Record made from the callback, for the fd.
template <typename Record>
Napi::Value QueueForFd(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto baton = std::make_unique<Record>(callback);
  baton->ForPort(fd);
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

// fn(fd, options, callback): a Record made for the fd, then `read(*record,
// options)` fills it from the options.
template <typename Record, typename Reader>
Napi::Value QueueWithOptions(const Napi::CallbackInfo& info, Reader read) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<Record>(callback);
  baton->ForPort(fd);
  read(*baton, options);
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

// set(fd, options, callback): a Record with `lines`.
template <typename Record>
Napi::Value QueueSet(const Napi::CallbackInfo& info) {
  return QueueWithOptions<Record>(info, [](Record& baton, const Napi::Object& options) {
    baton.lines = ReadControlLines(options);
  });
}

// close(fd, callback): a Record made as Record(callback, fd). The fd is read
// by JavaScript's ToNumber and the low 32 bits of the integer: for every fd
// that open hands out the same as an int32.
template <typename Record>
Napi::Value QueueClose(const Napi::CallbackInfo& info) {
  RequireNumber(info, 0, message::kFirstInt);
  Napi::Function callback = RequireFunction(info, 1, message::kSecondFunction);
  auto fd = static_cast<int32_t>(static_cast<uint32_t>(info[0].ToNumber().Int64Value()));
  Baton::Submit(std::make_unique<Record>(callback, fd));
  return info.Env().Undefined();
}

// list(callback).
template <typename Record>
Napi::Value QueueList(const Napi::CallbackInfo& info) {
  Napi::Function callback = RequireFunction(info, 0, message::kFirstFunction);
  Baton::Submit(std::make_unique<Record>(callback));
  return info.Env().Undefined();
}

// The path of open as the system reads it: it ends at an embedded NUL, and a
// fixed buffer keeps what fits of it, NUL-terminated.
inline void CopyPath(std::string* to, const char* from) { *to = from; }
template <size_t N>
void CopyPath(char (*to)[N], const char* from) {
  snprintf(*to, N, "%s", from);
}

// open(path, options, callback): a Record with `path` and `options`.
template <typename Record>
Napi::Value QueueOpen(const Napi::CallbackInfo& info) {
  std::string path = RequireString(info, 0, message::kFirstString).Utf8Value();
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<Record>(callback);
  CopyPath(&baton->path, path.c_str());
  baton->options = ReadOpenOptions(options);
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_QUEUE_ENTRIES_H_
