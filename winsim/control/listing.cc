// winsim.node's side of the device database and the registry:
//
//   addDevice({instanceId, present, location, friendlyName, manufacturer,
//              hardwareKey, portName, containerId}), removeDevice(instanceId)
//   addRegistryKey(path), setRegistryValue(path, name, data),
//   setSubKeyOrder(path, [names]), keyReads(path) -> {opens, valueReads} or
//   null, clearDevices()
//
// Data is a string (stored as REG_SZ with its terminator) or {type, data}
// with a Buffer of raw bytes; a containerId string is GUID text in braces.
#include <optional>
#include <string>
#include <vector>

#include "addon.h"
#include "winsim/control.h"
#include "winsim/setupapi.h"

namespace winsim {
namespace {

// Takes either form of data. A string goes through TextData, which sets the type and adds the
// terminator, while an object keeps its own type and exact bytes: {type: 1, data: Buffer of 41 00}
// is stored as those two bytes with no terminator added. Anything else, undefined and null
// included, throws.
control::Data DataOf(const Napi::Value& value) {
  if (value.IsString()) return control::TextData(value.As<Napi::String>().Utf16Value());
  if (!value.IsObject()) {
    throw Napi::TypeError::New(value.Env(), "winsim: data must be a string or an object");
  }
  Napi::Object object = value.As<Napi::Object>();
  // Going through a 64-bit integer keeps the low 32 bits of the number, so -1 becomes 0xFFFFFFFF.
  auto type = static_cast<DWORD>(object.Get("type").ToNumber().Int64Value());
  return control::Data{type, Bytes(object.Get("data"), "data.data")};
}

// A property that is left out reads as undefined and gives nullopt, so the device simply lacks it;
// DataOf alone would throw on it.
std::optional<control::Data> OptionalData(const Napi::Object& spec, const char* key) {
  Napi::Value value = spec.Get(key);
  if (value.IsUndefined() || value.IsNull()) return std::nullopt;
  return DataOf(value);
}

// A string here is parsed as a GUID, not stored as text as DataOf would do. Every other value goes
// to OptionalData, so a test can still pass {type, data} with bytes of the wrong size, or leave
// the ID out.
std::optional<control::Data> ContainerData(const Napi::Object& spec) {
  Napi::Value value = spec.Get("containerId");
  if (!value.IsString()) return OptionalData(spec, "containerId");
  control::Data data{DEVPROP_TYPE_GUID, {}};
  if (!control::ParseGuidText(value.As<Napi::String>().Utf16Value(), &data.bytes)) {
    throw Napi::TypeError::New(spec.Env(), "winsim: containerId must be {GUID} text");
  }
  return data;
}

// The whole device is built before AddPortClassDevice is called, so a property that throws on the
// way leaves no half-made device behind.
Napi::Value AddDevice(const Napi::CallbackInfo& info) {
  auto spec = Argument(info, 0, &Napi::Value::IsObject, "an object").As<Napi::Object>();
  control::FixtureDevice device;
  device.instanceId = spec.Get("instanceId").ToString().Utf16Value();
  // FixtureDevice starts with present and hardwareKey true. Without the Has checks, a property
  // left out would read as undefined, convert to false and override that default.
  if (spec.Has("present")) device.present = spec.Get("present").ToBoolean().Value();
  if (spec.Has("hardwareKey"))
    device.hardwareKey = spec.Get("hardwareKey").ToBoolean().Value();
  device.location = OptionalData(spec, "location");
  device.friendlyName = OptionalData(spec, "friendlyName");
  device.manufacturer = OptionalData(spec, "manufacturer");
  device.portName = OptionalData(spec, "portName");
  device.containerId = ContainerData(spec);
  control::AddPortClassDevice(device);
  return info.Env().Undefined();
}

Napi::Value RemoveDevice(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(),
                            control::RemovePortClassDevice(WideText(info, 0)));
}

// Drops the registry keys along with the devices, so a test that goes on must add both again.
Napi::Value ClearDevices(const Napi::CallbackInfo& info) {
  control::ClearListing();
  return info.Env().Undefined();
}

Napi::Value AddRegistryKey(const Napi::CallbackInfo& info) {
  control::AddRegistryKey(WideText(info, 0));
  return info.Env().Undefined();
}

// The data is required here: a missing third argument reads as undefined, and DataOf throws before
// anything is stored.
Napi::Value SetRegistryValue(const Napi::CallbackInfo& info) {
  control::SetRegistryValue(WideText(info, 0), WideText(info, 1), DataOf(info[2]));
  return info.Env().Undefined();
}

// Elements are converted, not checked, so the number 3 names the sub-key "3"; only the list itself
// must be an array.
Napi::Value SetSubKeyOrder(const Napi::CallbackInfo& info) {
  std::vector<std::u16string> names =
      List(info, 1, [](const Napi::Value& name) { return name.ToString().Utf16Value(); });
  return Napi::Boolean::New(info.Env(),
                            control::SetSubKeyOrder(WideText(info, 0), names));
}

// Null means GetKeyReads found nothing to report for the path, which a test can tell apart from a
// key whose counts are both 0.
Napi::Value KeyReads(const Napi::CallbackInfo& info) {
  control::KeyReads reads;
  if (!control::GetKeyReads(WideText(info, 0), &reads)) return info.Env().Null();
  Napi::Object object = Napi::Object::New(info.Env());
  object.Set("opens", reads.opens);
  object.Set("valueReads", reads.valueReads);
  return object;
}

}  // namespace

// The functions above are local to this file, so a new one can be called from JavaScript only once
// it is set on exports here.
void RegisterListing(Napi::Env env, Napi::Object exports) {
  exports.Set("addDevice", Napi::Function::New(env, AddDevice));
  exports.Set("removeDevice", Napi::Function::New(env, RemoveDevice));
  exports.Set("clearDevices", Napi::Function::New(env, ClearDevices));
  exports.Set("addRegistryKey", Napi::Function::New(env, AddRegistryKey));
  exports.Set("setRegistryValue", Napi::Function::New(env, SetRegistryValue));
  exports.Set("setSubKeyOrder", Napi::Function::New(env, SetSubKeyOrder));
  exports.Set("keyReads", Napi::Function::New(env, KeyReads));
}

}  // namespace winsim
