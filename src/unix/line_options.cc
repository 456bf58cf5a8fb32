/*
 * Gathers the line settings of a JavaScript options object into one LineOptions, which
 * BuildTermios later checks for data bits, stop bits and baud rate before any of it becomes
 * termios flags.
 */
#include "unix/line_options.h"

#include "addon/options.h"

namespace tarnwick {

LineOptions ReadLineOptions(const Napi::Object& options) {
  LineOptions line;
  line.baudRate = ReadIntOption(options, "baudRate");
  line.dataBits = ReadIntOption(options, "dataBits");
  line.parity = ParseParity(ReadStringOption(options, "parity"));
  line.stopBits = ParseStopBits(options.Get("stopBits").ToNumber().DoubleValue());
  line.rtscts = ReadBoolOption(options, "rtscts");
  line.xon = ReadBoolOption(options, "xon");
  line.xoff = ReadBoolOption(options, "xoff");
  line.xany = ReadBoolOption(options, "xany");
  return line;
}

}  // namespace tarnwick
