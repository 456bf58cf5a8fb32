/*
 * Checks the two readers that turn raw buffers into wide text, one bounded by byte counts and the
 * other by a character count. Both stop early at a NUL but must not depend on finding one.
 */
#include "win/list/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

std::string Narrow(const WideText& text) { return std::string(text.begin(), text.end()); }

TEST(TextFromData, EndsAtTheFirstNulTheDataOrTheBuffer) {
  // "COM4", a NUL, "X", then bytes that no call wrote.
  const BYTE data[] = {'C', 0, 'O', 0, 'M', 0, '4', 0, 0, 0, 'X', 0, 'Z', 'Z'};
  // The smaller of size and capacity is the limit, and an odd last byte is dropped: 7 bytes hold
  // three whole characters, "COM", and 1000 with a capacity of 5 gives two, "CO".
  const struct {
    size_t size;      // as the call reported it
    size_t capacity;  // the buffer's
    const char* expected;
  } cases[] = {
      {10, sizeof(data), "COM4"},
      {8, sizeof(data), "COM4"},
      {7, sizeof(data), "COM"},
      {6, sizeof(data), "COM"},
      {1, sizeof(data), ""},
      {0, sizeof(data), ""},
      {8, 4, "CO"},
      {1000, 6, "COM"},
      {1000, 5, "CO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(TextFromData(data, c.size, c.capacity)), c.expected)
        << c.size << " of " << c.capacity;
  }
  // The text starts one byte in, so the reader cannot count on WCHAR alignment.
  const BYTE unaligned[] = {0, 'C', 0, 'O', 0};
  EXPECT_EQ(Narrow(TextFromData(unaligned + 1, 4, 4)), "CO");
}

TEST(TextFromChars, EndsAtTheFirstNulOrTheCount) {
  const WCHAR chars[] = {'A', 'B', 0, 'C'};
  EXPECT_EQ(Narrow(TextFromChars(chars, 4)), "AB");
  EXPECT_EQ(Narrow(TextFromChars(chars, 1)), "A");
  EXPECT_EQ(Narrow(TextFromChars(chars, 0)), "");
  EXPECT_EQ(Narrow(TextFromChars(chars + 3, 1)), "C");
}

}  // namespace
}  // namespace tarnwick
