/*
 * Turns option values into kinds without reporting an error: what fits nothing gets a default.
 * Both text parsers hand a keyword table and a default to Match, which takes the first fit; stop
 * bits are judged by number alone.
 */
#include "addon/line_settings.h"

namespace tarnwick {
namespace {

template <typename Kind>
struct Keyword {
  std::string_view text;
  Kind kind;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool IsPrefixIgnoringCase(std::string_view text, std::string_view keyword) {
  if (text.size() > keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the text is lowered, so the tables must hold their keywords in lower case.
    if (LowerAscii(text[i]) != keyword[i]) return false;
  }
  return true;
}

template <typename Kind, size_t N>
Kind Match(std::string_view text, const Keyword<Kind> (&keywords)[N], Kind otherwise) {
  for (const Keyword<Kind>& keyword : keywords) {
    if (IsPrefixIgnoringCase(text, keyword.text)) return keyword.kind;
  }
  return otherwise;
}

}  // namespace

ParityKind ParseParity(std::string_view text) {
  static constexpr Keyword<ParityKind> kKeywords[] = {
      {"none", ParityKind::kNone},   {"even", ParityKind::kEven},
      {"mark", ParityKind::kMark},   {"odd", ParityKind::kOdd},
      {"space", ParityKind::kSpace},
  };
  return Match(text, kKeywords, ParityKind::kNone);
}

RtsModeKind ParseRtsMode(std::string_view text) {
  static constexpr Keyword<RtsModeKind> kKeywords[] = {
      {"enable", RtsModeKind::kEnable},
      {"handshake", RtsModeKind::kHandshake},
      {"toggle", RtsModeKind::kToggle},
  };
  // Text that fits nothing, such as "on", gives handshake, but empty text fits the first keyword
  // and gives enable.
  return Match(text, kKeywords, RtsModeKind::kHandshake);
}

StopBitsKind ParseStopBits(double value) {
  // NaN fails both tests and gives one.
  if (value > 1.4 && value < 1.6) return StopBitsKind::kOnePointFive;
  if (value == 2.0) return StopBitsKind::kTwo;
  return StopBitsKind::kOne;
}

}  // namespace tarnwick
