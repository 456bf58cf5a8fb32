// winsim.node's functions for overlapped I/O.
#ifndef WINSIM_CONTROL_IO_NODE_H_
#define WINSIM_CONTROL_IO_NODE_H_

#include <napi.h>

void RegisterIo(Napi::Env env, Napi::Object exports);

#endif  // WINSIM_CONTROL_IO_NODE_H_
