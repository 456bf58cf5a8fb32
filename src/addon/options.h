// Readers of one option each, with JavaScript's own conversions: getters run,
// the prototype chain counts, and a missing key reads as undefined would.
#ifndef TARNWICK_ADDON_OPTIONS_H_
#define TARNWICK_ADDON_OPTIONS_H_

#include <napi.h>

#include <cstdint>
#include <string>

#include "addon/line_settings.h"

namespace tarnwick {

// ToNumber, then the integer part (NaN and the infinities give 0), cut to its
// low 32 bits: '12' and 12.9 give 12, true gives 1, 2^32 + 1 gives 1.
int32_t ReadIntOption(const Napi::Object& options, const char* key);
// ToBoolean: every non-empty string is true, the text "false" too.
bool ReadBoolOption(const Napi::Object& options, const char* key);
// ToString: a missing key gives "undefined", null gives "null".
std::string ReadStringOption(const Napi::Object& options, const char* key);

// The line settings, every key in open's order, a missing one as undefined;
// hupcl and lock are open's alone.
LineOptions ReadLineOptions(const Napi::Object& options);

// What open takes besides the path.
struct OpenOptions {
  LineOptions line;
  bool hupcl = false;
  bool lock = false;
};

// The line settings, then hupcl and lock.
OpenOptions ReadOpenOptions(const Napi::Object& options);

// What set asks of the modem lines. cts and dsr choose the events a Windows
// port reports; lowLatency is accepted and kept, and no system acts on it.
struct ControlLines {
  bool brk = false;
  bool rts = false;
  bool cts = false;
  bool dtr = false;
  bool dsr = false;
  bool lowLatency = false;
};

// Every key of set, in the order its callers have always seen the getters
// run.
ControlLines ReadControlLines(const Napi::Object& options);

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_OPTIONS_H_
