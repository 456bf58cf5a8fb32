// The USB vendor and product IDs carried in a device instance ID, such as
// USB\VID_1A2B&PID_00C4\5&2F3A&0&2 or BUS\VID_3C4D+PID_5E6F+AB12CD34A\0000.
#ifndef TARNWICK_LIST_USB_ID_H_
#define TARNWICK_LIST_USB_ID_H_

#include <optional>

#include "win/list/wide_text.h"

namespace tarnwick {

// The four characters after the first `tag` ("VID_" or "PID_") in the ID, or
// fewer where the ID ends sooner, taken as they stand; nothing when the tag,
// compared with its case, does not occur.
std::optional<WideText> ExtractUsbId(const WideText& instanceId, const WideText& tag);

}  // namespace tarnwick

#endif  // TARNWICK_LIST_USB_ID_H_
