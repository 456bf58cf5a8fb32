#include "win/list/usb_id.h"

namespace tarnwick {

std::optional<WideText> ExtractUsbId(const WideText& instanceId, const WideText& tag) {
  size_t at = instanceId.find(tag);
  if (at == WideText::npos) return std::nullopt;
  return instanceId.substr(at + tag.size(), 4);
}

}  // namespace tarnwick
