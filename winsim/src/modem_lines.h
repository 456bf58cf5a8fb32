// The modem-line state of one virtual COM device.
#ifndef WINSIM_SRC_MODEM_LINES_H_
#define WINSIM_SRC_MODEM_LINES_H_

#include <vector>

#include "winsim/types.h"

namespace winsim {

struct ModemLines {
  // What the port drives. A null-modem cable shows RTS to the peer as CTS,
  // and DTR as both DSR and DCD.
  bool rts = false;
  bool dtr = false;
  bool brk = false;
  DWORD mask = 0;
  DWORD inputs = 0;  // MS_ bits of a single port, which the test sets
  std::vector<DWORD> escapes;
};

}  // namespace winsim

#endif  // WINSIM_SRC_MODEM_LINES_H_
