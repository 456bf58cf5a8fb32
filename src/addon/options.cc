#include "addon/options.h"

namespace tarnwick {

int32_t ReadIntOption(const Napi::Object& options, const char* key) {
  int64_t value = options.Get(key).ToNumber().Int64Value();
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool ReadBoolOption(const Napi::Object& options, const char* key) {
  return options.Get(key).ToBoolean().Value();
}

std::string ReadStringOption(const Napi::Object& options, const char* key) {
  return options.Get(key).ToString().Utf8Value();
}

LineSettings ReadLineSettings(const Napi::Object& options) {
  LineSettings settings;
  settings.baudRate = ReadIntOption(options, "baudRate");
  settings.dataBits = ReadIntOption(options, "dataBits");
  settings.parity = ParseParity(ReadStringOption(options, "parity"));
  settings.stopBits = ParseStopBits(options.Get("stopBits").ToNumber().DoubleValue());
  settings.rtscts = ReadBoolOption(options, "rtscts");
  settings.rtsMode = ParseRtsMode(ReadStringOption(options, "rtsMode"));
  settings.xon = ReadBoolOption(options, "xon");
  settings.xoff = ReadBoolOption(options, "xoff");
  settings.xany = ReadBoolOption(options, "xany");
  return settings;
}

}  // namespace tarnwick
