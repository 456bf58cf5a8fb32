/*
 * Checks the text FormatCommError writes: the label, then a phrase for a known code or the code's
 * number. A table covers the choice between the two. Labels around the buffer's size then cover
 * the cut and the exact fit.
 */
#include "addon/comm_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarnwick {
namespace {

struct Case {
  uint32_t code;
  const char* text;
};

TEST(FormatCommError, ChoosesTheFormatByCode) {
  // Unknown codes print as signed 32-bit numbers, so 0xFFFFFFFF reads -1. Code 0 counts as unknown
  // too.
  const Case cases[] = {
      {2, "Draining connection (FlushFileBuffers): File not found"},
      {5, "Draining connection (FlushFileBuffers): Access denied"},
      {6, "Draining connection (FlushFileBuffers): Invalid handle"},
      {87, "Draining connection (FlushFileBuffers): The parameter is incorrect"},
      {995, "Draining connection (FlushFileBuffers): Operation aborted"},
      {1, "Draining connection (FlushFileBuffers): Unknown error code 1"},
      {0, "Draining connection (FlushFileBuffers): Unknown error code 0"},
      {996, "Draining connection (FlushFileBuffers): Unknown error code 996"},
      {0xFFFFFFFFu, "Draining connection (FlushFileBuffers): Unknown error code -1"},
      {0x80000000u,
       "Draining connection (FlushFileBuffers): Unknown error code -2147483648"},
  };
  for (const Case& c : cases) {
    ErrorText text;
    // Filled with 'x' so that a missing NUL shows up as trailing junk instead of being hidden by
    // zeroed memory.
    memset(text, 'x', sizeof(text));
    FormatCommError("Draining connection (FlushFileBuffers)", c.code, text);
    EXPECT_STREQ(text, c.text) << "code " << c.code;
  }
}

TEST(FormatCommError, CutsALongTextAfter1087Bytes) {
  for (size_t labelLength : {1087u, 1100u, 5000u}) {
    std::string label(labelLength, 'L');
    // One code with a phrase and one without, since both forms must be cut.
    for (uint32_t code : {2u, 1u}) {
      ErrorText text;
      memset(text, 'x', sizeof(text));
      FormatCommError(label.c_str(), code, text);
      EXPECT_EQ(strlen(text), kErrorTextSize - 1);
      EXPECT_EQ(std::string(text), label.substr(0, kErrorTextSize - 1));
    }
  }
  // Right at the bound: the whole text fits with its NUL.
  std::string label(kErrorTextSize - 1 - strlen(": Access denied"), 'L');
  // The label leaves room for the 15 bytes of ": Access denied" and the NUL, so nothing may be
  // cut.
  ErrorText text;
  FormatCommError(label.c_str(), 5, text);
  EXPECT_EQ(std::string(text), label + ": Access denied");
}

}  // namespace
}  // namespace tarnwick
