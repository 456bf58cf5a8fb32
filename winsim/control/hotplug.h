// winsim.node's functions for devices that go away while open.
#ifndef WINSIM_CONTROL_HOTPLUG_NODE_H_
#define WINSIM_CONTROL_HOTPLUG_NODE_H_

#include <napi.h>

void RegisterHotplug(Napi::Env env, Napi::Object exports);

#endif  // WINSIM_CONTROL_HOTPLUG_NODE_H_
