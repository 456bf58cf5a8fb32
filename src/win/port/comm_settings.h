// The DCB fields that follow from the line settings that open and
// updateLineSettings take.
#ifndef TARNWICK_WIN_PORT_COMM_SETTINGS_H_
#define TARNWICK_WIN_PORT_COMM_SETTINGS_H_

#include "addon/line_settings.h"
#include "win/win.h"

namespace tarnwick {

// The rate, framing and flow-control fields; the DTR control and every
// other field stay as they are. xany has no DCB field.
void ApplyCommSettings(const LineOptions& settings, DCB* dcb);

}  // namespace tarnwick

#endif  // TARNWICK_WIN_PORT_COMM_SETTINGS_H_
