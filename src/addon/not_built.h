// Stands in for a function whose port work is not built yet: the call passes
// its checks and then fails through its callback, loudly, never as success.
#ifndef TARNWICK_ADDON_NOT_BUILT_H_
#define TARNWICK_ADDON_NOT_BUILT_H_

#include <napi.h>

namespace tarnwick {

void QueueNotBuilt(const Napi::Function& callback, const char* function);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_NOT_BUILT_H_
