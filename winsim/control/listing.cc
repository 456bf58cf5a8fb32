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
#include "listing.h"

#include <optional>
#include <string>
#include <vector>

#include "winsim/control_listing.h"
#include "winsim/winsim.h"

namespace {

namespace control = winsim::control;

std::u16string Text(const Napi::CallbackInfo& info, size_t i) {
  if (!info[i].IsString()) {
    throw Napi::TypeError::New(info.Env(), "winsim: expected a string argument");
  }
  return info[i].As<Napi::String>().Utf16Value();
}

control::Data RawData(Napi::Env env, const Napi::Value& value) {
  if (!value.IsObject())
    throw Napi::TypeError::New(env, "winsim: data must be an object");
  Napi::Object object = value.As<Napi::Object>();
  Napi::Value bytes = object.Get("data");
  if (!bytes.IsBuffer())
    throw Napi::TypeError::New(env, "winsim: data.data must be a Buffer");
  auto buffer = bytes.As<Napi::Buffer<uint8_t>>();
  control::Data data;
  data.type = static_cast<DWORD>(object.Get("type").ToNumber().Int64Value());
  data.bytes.assign(buffer.Data(), buffer.Data() + buffer.Length());
  return data;
}

control::Data DataOf(Napi::Env env, const Napi::Value& value) {
  if (value.IsString()) return control::TextData(value.As<Napi::String>().Utf16Value());
  return RawData(env, value);
}

std::optional<control::Data> OptionalData(const Napi::Object& spec, const char* key) {
  Napi::Value value = spec.Get(key);
  if (value.IsUndefined() || value.IsNull()) return std::nullopt;
  return DataOf(spec.Env(), value);
}

std::optional<control::Data> ContainerData(const Napi::Object& spec) {
  Napi::Value value = spec.Get("containerId");
  if (!value.IsString()) return OptionalData(spec, "containerId");
  control::Data data{DEVPROP_TYPE_GUID, {}};
  if (!control::ParseGuidText(value.As<Napi::String>().Utf16Value(), &data.bytes)) {
    throw Napi::TypeError::New(spec.Env(), "winsim: containerId must be {GUID} text");
  }
  return data;
}

Napi::Value AddDevice(const Napi::CallbackInfo& info) {
  if (!info[0].IsObject()) {
    throw Napi::TypeError::New(info.Env(), "winsim: addDevice takes an object");
  }
  Napi::Object spec = info[0].As<Napi::Object>();
  control::FixtureDevice device;
  device.instanceId = spec.Get("instanceId").ToString().Utf16Value();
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
  return Napi::Boolean::New(info.Env(), control::RemovePortClassDevice(Text(info, 0)));
}

Napi::Value ClearDevices(const Napi::CallbackInfo& info) {
  control::ClearListing();
  return info.Env().Undefined();
}

Napi::Value AddRegistryKey(const Napi::CallbackInfo& info) {
  control::AddRegistryKey(Text(info, 0));
  return info.Env().Undefined();
}

Napi::Value SetRegistryValue(const Napi::CallbackInfo& info) {
  control::SetRegistryValue(Text(info, 0), Text(info, 1), DataOf(info.Env(), info[2]));
  return info.Env().Undefined();
}

Napi::Value SetSubKeyOrder(const Napi::CallbackInfo& info) {
  if (!info[1].IsArray()) {
    throw Napi::TypeError::New(info.Env(),
                               "winsim: setSubKeyOrder takes an array of names");
  }
  Napi::Array array = info[1].As<Napi::Array>();
  std::vector<std::u16string> names;
  for (uint32_t i = 0; i < array.Length(); ++i) {
    names.push_back(array.Get(i).ToString().Utf16Value());
  }
  return Napi::Boolean::New(info.Env(), control::SetSubKeyOrder(Text(info, 0), names));
}

Napi::Value KeyReads(const Napi::CallbackInfo& info) {
  control::KeyReads reads;
  if (!control::GetKeyReads(Text(info, 0), &reads)) return info.Env().Null();
  Napi::Object object = Napi::Object::New(info.Env());
  object.Set("opens", reads.opens);
  object.Set("valueReads", reads.valueReads);
  return object;
}

}  // namespace

void RegisterListing(Napi::Env env, Napi::Object exports) {
  exports.Set("addDevice", Napi::Function::New(env, AddDevice));
  exports.Set("removeDevice", Napi::Function::New(env, RemoveDevice));
  exports.Set("clearDevices", Napi::Function::New(env, ClearDevices));
  exports.Set("addRegistryKey", Napi::Function::New(env, AddRegistryKey));
  exports.Set("setRegistryValue", Napi::Function::New(env, SetRegistryValue));
  exports.Set("setSubKeyOrder", Napi::Function::New(env, SetSubKeyOrder));
  exports.Set("keyReads", Napi::Function::New(env, KeyReads));
}
