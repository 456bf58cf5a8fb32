// The line-setting kinds of open's options, their parsers, and the line
// settings that open and updateLineSettings take, the same on every system;
// each system's binding turns them into its own (a DCB, a termios).
#ifndef TARNWICK_ADDON_LINE_SETTINGS_H_
#define TARNWICK_ADDON_LINE_SETTINGS_H_

#include <cstdint>
#include <string_view>

namespace tarnwick {

enum class ParityKind : int32_t { kNone = 1, kMark = 2, kEven = 3, kOdd = 4, kSpace = 5 };
enum class StopBitsKind : int32_t { kOne = 1, kOnePointFive = 2, kTwo = 3 };
enum class RtsModeKind : int32_t { kEnable = 1, kHandshake = 2, kToggle = 3 };

// A text picks the first keyword that it is a case-insensitive prefix of, so
// "E" is even and "" is the first keyword; a text that fits none gives none.
ParityKind ParseParity(std::string_view text);
// As ParseParity, over enable, handshake, toggle; no match gives handshake.
RtsModeKind ParseRtsMode(std::string_view text);
// Strictly between 1.4 and 1.6 is one and a half, exactly 2 is two, all else one.
StopBitsKind ParseStopBits(double value);

struct LineOptions {
  int32_t baudRate = 0;
  int32_t dataBits = 0;
  bool rtscts = false;
  bool xon = false;
  bool xoff = false;
  bool xany = false;
  ParityKind parity{};
  StopBitsKind stopBits{};
  RtsModeKind rtsMode{};
};

}  // namespace tarnwick

#endif  // TARNWICK_ADDON_LINE_SETTINGS_H_
