// The serial number of a USB serial port. It is not a property of the port's
// own device: USB keeps one instance key per serial number under the key of
// its vendor and product IDs, and the one whose "ContainerID" names the
// port's container is the port's.
#ifndef TARNWICK_LIST_SERIAL_NUMBER_H_
#define TARNWICK_LIST_SERIAL_NUMBER_H_

#include <map>
#include <optional>
#include <vector>

#include "win/list/registry_key.h"
#include "win/list/wide_text.h"
#include "win/win.h"

namespace tarnwick {

// One per walk of the devices. Ports of one model share the model's key, so
// what a search has read of it (the key itself, its sub-key count, each
// sub-key's name and ContainerID) is kept for the later ports of the same
// walk: a walk reads each sub-key once at most instead of once per port of
// the model. A sub-key without a ContainerID value is kept as such; a read
// that failed otherwise is tried again by the next port, as a search of its
// own would.
class SerialNumberSearch {
 public:
  // The name of the first instance key under
  // HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_<vendorId>&PID_<productId>, in
  // enumeration order, whose "ContainerID" equals the device's container ID
  // as text, letter case included; empty when either ID is absent or nothing
  // matches. An empty ID counts as present. Sub-keys after the match are not
  // read.
  WideText Find(const std::optional<WideText>& vendorId,
                const std::optional<WideText>& productId, HDEVINFO set,
                SP_DEVINFO_DATA device);

 private:
  struct SubKey {
    WideText name;
    std::optional<WideText> container;  // none: the key has no ContainerID
  };
  struct Model {
    RegistryKey key;
    DWORD subKeys = 0;
    std::vector<std::optional<SubKey>> read;  // by index; empty until read
  };

  // The model's key and sub-key count, opened on first use; null when the key
  // cannot be opened or counted (not kept, so the next port tries again).
  Model* OpenModel(const WideText& path);
  static std::optional<SubKey> ReadSubKey(const Model& model, DWORD index);

  using PropertyFunction = decltype(SetupDiGetDevicePropertyW);
  // Windows before Vista lacks the property function, hence the lookup, made
  // once per walk.
  std::optional<PropertyFunction*> getProperty_;
  std::map<WideText, Model> models_;
};

}  // namespace tarnwick

#endif  // TARNWICK_LIST_SERIAL_NUMBER_H_
