// The host's libuv as the sim build of the addon reaches it: the build renames
// the addon's uv_async_init to this, which can be made to fail like every
// function of the stand-in and otherwise hands the call to the host's own.
#include <dlfcn.h>
#include <uv.h>

#include "state.h"

extern "C" int winsim_uv_async_init(uv_loop_t* loop, uv_async_t* async, uv_async_cb cb) {
  if (DWORD code = winsim::FaultCode("uv_async_init")) {
    // libuv reports failures as negative codes.
    return -static_cast<int>(code);
  }
  // Looked up at run time: node exports libuv, but the unit tests that also
  // link the stand-in have no libuv at all.
  using Init = int (*)(uv_loop_t*, uv_async_t*, uv_async_cb);
  static auto host = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "uv_async_init"));
  if (host == nullptr) return UV_ENOSYS;
  return host(loop, async, cb);
}
