// Stand-in for the parts of <windows.h> and <setupapi.h> that the addon uses.
#ifndef WINSIM_WINSIM_H_
#define WINSIM_WINSIM_H_

#include "winsim/comm.h"
#include "winsim/guid.h"
#include "winsim/io.h"
#include "winsim/kernel32.h"
#include "winsim/lines.h"
#include "winsim/registry.h"
#include "winsim/setupapi.h"
#include "winsim/types.h"

#endif  // WINSIM_WINSIM_H_
