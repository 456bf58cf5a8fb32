// Reading a port's DCB, as open, update and getBaudRate all do.
#ifndef TARNWICK_PORT_COMM_STATE_H_
#define TARNWICK_PORT_COMM_STATE_H_

#include "win/win.h"

namespace tarnwick {

// Zero but for DCBlength, which the driver checks; the result is
// GetCommState's, so GetLastError() right after it gives the failure's code.
inline BOOL ReadCommState(HANDLE handle, DCB* dcb) {
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  return GetCommState(handle, dcb);
}

}  // namespace tarnwick

#endif  // TARNWICK_PORT_COMM_STATE_H_
