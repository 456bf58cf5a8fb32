// list(callback): the serial ports of this machine, from sysfs.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "addon/baton.h"
#include "addon/checks.h"
#include "addon/entries.h"
#include "addon/queue_entries.h"
#include "unix/sysfs_scan_linux.h"

namespace tarnwick {
namespace {

// For tests only: a folder whose sys/ and dev/ list scans instead of the
// machine's, so that ports can be made to come and go. Read when list is
// called, on the JavaScript thread, where process.env is written.
constexpr const char* kTestRoot = "TARNWICK_TEST_SYSFS_ROOT";

class ListBaton : public Baton {
 public:
  explicit ListBaton(const Napi::Function& callback) : Baton(callback, "ListBaton") {
    const char* root = getenv(kTestRoot);
    if (root != nullptr && root[0] != '\0') {
      sys_ = std::string(root) + "/sys";
      dev_ = std::string(root) + "/dev";
    }
  }

 private:
  void Execute() override { ports_ = ScanSerialPorts(sys_, dev_); }

  void OnOK() override {
    Napi::Env env = Env();
    Napi::HandleScope scope(env);
    Napi::Array result = Napi::Array::New(env, ports_.size());
    // The keys of every entry, in the order of the Windows list.
    auto text = [&](const std::string& value) -> Napi::Value {
      if (value.empty()) return env.Undefined();
      return Napi::String::New(env, value);
    };
    for (size_t i = 0; i < ports_.size(); ++i) {
      const SerialPortInfo& port = ports_[i];
      Napi::Object entry = Napi::Object::New(env);
      entry.Set("path", text(port.path));
      entry.Set("manufacturer", text(port.manufacturer));
      entry.Set("serialNumber", text(port.serialNumber));
      entry.Set("pnpId", text(port.pnpId));
      entry.Set("locationId", text(port.locationId));
      entry.Set("friendlyName", text(port.friendlyName));
      entry.Set("vendorId", text(port.vendorId));
      entry.Set("productId", text(port.productId));
      result.Set(static_cast<uint32_t>(i), entry);
    }
    CallBack(result);
  }

  std::string sys_ = "/sys";
  std::string dev_ = "/dev";
  std::vector<SerialPortInfo> ports_;
};

}  // namespace

Napi::Value List(const Napi::CallbackInfo& info) { return QueueList<ListBaton>(info); }

}  // namespace tarnwick
