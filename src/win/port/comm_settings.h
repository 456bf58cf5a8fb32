// The line settings that open and updateLineSettings take from JavaScript,
// and the DCB fields that follow from them.
#ifndef TARNWICK_WIN_PORT_COMM_SETTINGS_H_
#define TARNWICK_WIN_PORT_COMM_SETTINGS_H_

#include <napi.h>

#include <cstdint>

#include "addon/line_settings.h"
#include "win/win.h"

namespace tarnwick {

struct CommSettings {
  int32_t baudRate = 0;
  int32_t dataBits = 0;
  bool rtscts = false;
  bool xon = false;
  bool xoff = false;
  bool xany = false;  // read and kept; no DCB field follows from it
  ParityKind parity{};
  StopBitsKind stopBits{};
  RtsModeKind rtsMode{};
};

// On the JavaScript thread: every key read, a missing one as undefined.
CommSettings ReadCommSettings(const Napi::Object& options);

// The rate, framing and flow-control fields; the DTR control and every
// other field stay as they are.
void ApplyCommSettings(const CommSettings& settings, DCB* dcb);

}  // namespace tarnwick

#endif  // TARNWICK_WIN_PORT_COMM_SETTINGS_H_
