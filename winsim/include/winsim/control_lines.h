// The control side of the modem lines: what a port drives, what it is set to
// see, its event mask and the escape functions it was asked for.
#ifndef WINSIM_CONTROL_LINES_H_
#define WINSIM_CONTROL_LINES_H_

#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {
namespace control {

struct LinesView {
  bool rts = false;
  bool dtr = false;
  bool brk = false;            // the line is held in the break state
  DWORD mask = 0;              // the event mask
  std::vector<DWORD> escapes;  // EscapeCommFunction codes, in call order
};
bool ViewLines(const std::string& name, LinesView* view);

// The inputs of a single port as MS_ bits, ring included. A port of a pair
// refuses: its inputs are its peer's outputs.
bool SetModemStatus(const std::string& name, DWORD status);

// The event mask as if another program had set it.
bool SetEventMask(const std::string& name, DWORD mask);

}  // namespace control
}  // namespace winsim

#endif  // WINSIM_CONTROL_LINES_H_
