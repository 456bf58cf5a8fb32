// The entry of updateLineSettings(fd, options, callback), the same in every
// binding: checks the arguments, reads the settings, queues a Record for
// the fd (a binding's port record with a `line` field).
#ifndef TARNWICK_ADDON_LINE_SETTINGS_ENTRY_H_
#define TARNWICK_ADDON_LINE_SETTINGS_ENTRY_H_

#include <napi.h>

#include <cstdint>
#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/options.h"

namespace tarnwick {

template <typename Record>
Napi::Value QueueLineSettings(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<Record>(callback);
  baton->ForPort(fd);
  baton->line = ReadLineSettings(options);
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_LINE_SETTINGS_ENTRY_H_
