#include "addon/options.h"

namespace tarnwick {

int32_t ReadIntOption(const Napi::Object& options, const char* key) {
  int64_t value = options.Get(key).ToNumber().Int64Value();
  // Keeps the low 32 bits: 4294967295 becomes -1.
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

OpenOptions ReadOpenOptions(const Napi::Object& options) {
  OpenOptions open;
  open.line = ReadLineOptions(options);
  open.hupcl = ReadBoolOption(options, "hupcl");
  open.lock = ReadBoolOption(options, "lock");
  return open;
}

ControlLines ReadControlLines(const Napi::Object& options) {
  ControlLines lines;
  lines.brk = ReadBoolOption(options, "brk");
  lines.rts = ReadBoolOption(options, "rts");
  lines.cts = ReadBoolOption(options, "cts");
  lines.dtr = ReadBoolOption(options, "dtr");
  lines.dsr = ReadBoolOption(options, "dsr");
  lines.lowLatency = ReadBoolOption(options, "lowLatency");
  return lines;
}

}  // namespace tarnwick
