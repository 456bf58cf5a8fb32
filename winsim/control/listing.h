// winsim.node's functions for the device database and the registry.
#ifndef WINSIM_CONTROL_LISTING_NODE_H_
#define WINSIM_CONTROL_LISTING_NODE_H_

#include <napi.h>

void RegisterListing(Napi::Env env, Napi::Object exports);

#endif  // WINSIM_CONTROL_LISTING_NODE_H_
