/*
 * Table-driven checks of the parsers that turn option values into enum kinds. Each test walks an
 * array of inputs with the kind expected, and a failure prints the input that caused it. The
 * parsers report no error here: unrecognised text or numbers still yield a kind, so the fallbacks
 * are pinned as firmly as the matches.
 */
#include "addon/line_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

// Case is ignored. The keywords start with different letters, so their order only matters for "",
// a prefix of them all, which takes the first. Text longer than a keyword, such as "oddx", matches
// nothing and falls back to kNone.
TEST(ParseParity, TakesTheFirstKeywordTheTextIsAPrefixOf) {
  const struct {
    const char* text;
    ParityKind kind;
  } cases[] = {
      {"none", ParityKind::kNone},      {"even", ParityKind::kEven},
      {"mark", ParityKind::kMark},      {"odd", ParityKind::kOdd},
      {"space", ParityKind::kSpace},    {"ODD", ParityKind::kOdd},
      {"o", ParityKind::kOdd},          {"E", ParityKind::kEven},
      {"sp", ParityKind::kSpace},       {"Ma", ParityKind::kMark},
      {"", ParityKind::kNone},          {"n", ParityKind::kNone},
      {"evens", ParityKind::kNone},     {"oddx", ParityKind::kNone},
      {"undefined", ParityKind::kNone}, {"x", ParityKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseParity(c.text), c.kind) << c.text;
}

// Here empty and unmatched text part ways: "" gives kEnable, while "off" or "toggles" gives
// kHandshake.
TEST(ParseRtsMode, TakesTheFirstKeywordTheTextIsAPrefixOf) {
  const struct {
    const char* text;
    RtsModeKind kind;
  } cases[] = {
      {"enable", RtsModeKind::kEnable},     {"handshake", RtsModeKind::kHandshake},
      {"toggle", RtsModeKind::kToggle},     {"Toggle", RtsModeKind::kToggle},
      {"t", RtsModeKind::kToggle},          {"", RtsModeKind::kEnable},
      {"E", RtsModeKind::kEnable},          {"hand", RtsModeKind::kHandshake},
      {"off", RtsModeKind::kHandshake},     {"undefined", RtsModeKind::kHandshake},
      {"toggles", RtsModeKind::kHandshake},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRtsMode(c.text), c.kind) << c.text;
}

// 1.41 and 1.59 lie inside the range, its ends 1.4 and 1.6 do not. NaN compares false with
// everything, so it ends at kOne like any other unmatched value.
TEST(ParseStopBits, OnePointFiveIsAnOpenRangeAndTwoIsExact) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    StopBitsKind kind;
  } cases[] = {
      {1.5, StopBitsKind::kOnePointFive},  {1.41, StopBitsKind::kOnePointFive},
      {1.59, StopBitsKind::kOnePointFive}, {1.4, StopBitsKind::kOne},
      {1.6, StopBitsKind::kOne},           {2.0, StopBitsKind::kTwo},
      {1.0, StopBitsKind::kOne},           {0.0, StopBitsKind::kOne},
      {3.0, StopBitsKind::kOne},           {2.5, StopBitsKind::kOne},
      {nan, StopBitsKind::kOne},           {inf, StopBitsKind::kOne},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStopBits(c.value), c.kind) << c.value;
}

}  // namespace
}  // namespace tarnwick
