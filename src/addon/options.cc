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

LineOptions ReadLineOptions(const Napi::Object& options) {
  LineOptions line;
  line.baudRate = ReadIntOption(options, "baudRate");
  line.dataBits = ReadIntOption(options, "dataBits");
  line.parity = ParseParity(ReadStringOption(options, "parity"));
  line.stopBits = ParseStopBits(options.Get("stopBits").ToNumber().DoubleValue());
  line.rtscts = ReadBoolOption(options, "rtscts");
  line.rtsMode = ParseRtsMode(ReadStringOption(options, "rtsMode"));
  line.xon = ReadBoolOption(options, "xon");
  line.xoff = ReadBoolOption(options, "xoff");
  line.xany = ReadBoolOption(options, "xany");
  return line;
}

}  // namespace tarnwick
