// The DCB fields that follow from the line settings of open and
// updateLineSettings.
#ifndef TARNWICK_WIN_PORT_COMM_SETTINGS_H_
#define TARNWICK_WIN_PORT_COMM_SETTINGS_H_

#include "addon/line_settings.h"
#include "win/win.h"

namespace tarnwick {

// The rate, framing and flow-control fields (xany has none); the DTR
// control and every other field stay as they are.
void ApplyCommSettings(const LineSettings& settings, DCB* dcb);

}  // namespace tarnwick

#endif  // TARNWICK_WIN_PORT_COMM_SETTINGS_H_
