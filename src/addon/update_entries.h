// The entries of update and updateLineSettings, over each system's records:
// the checks and the options read are the same everywhere. A rate record
// has ForPort and `baudRate`, a line record ForPort and `line`.
#ifndef TARNWICK_ADDON_UPDATE_ENTRIES_H_
#define TARNWICK_ADDON_UPDATE_ENTRIES_H_

#include <napi.h>

#include <memory>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/options.h"
#include "addon/queue_entries.h"

namespace tarnwick {

template <typename RateRecord>
Napi::Value QueueRateUpdate(const Napi::CallbackInfo& info) {
  int32_t fd = RequireFd(info, 0, message::kFirstInt);
  Napi::Object options = RequireObject(info, 1, message::kSecondObject);
  RequireKey(info, options, "baudRate", message::kBaudRateMissing);
  Napi::Function callback = RequireFunction(info, 2, message::kThirdFunction);

  auto baton = std::make_unique<RateRecord>(callback);
  baton->ForPort(fd);
  baton->baudRate = ReadIntOption(options, "baudRate");
  Baton::Submit(std::move(baton));
  return info.Env().Undefined();
}

template <typename LineRecord>
Napi::Value QueueLineSettingsUpdate(const Napi::CallbackInfo& info) {
  return QueueWithOptions<LineRecord>(info,
                                      [](LineRecord& baton, const Napi::Object& options) {
                                        baton.line = ReadLineOptions(options);
                                      });
}

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_UPDATE_ENTRIES_H_
