// winsim.node's functions for the modem lines.
#ifndef WINSIM_CONTROL_LINES_NODE_H_
#define WINSIM_CONTROL_LINES_NODE_H_

#include <napi.h>

void RegisterLines(Napi::Env env, Napi::Object exports);

#endif  // WINSIM_CONTROL_LINES_NODE_H_
