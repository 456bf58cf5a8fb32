/*
 * Checks how a vendor or product ID is cut out of a Windows device ID string. Each case pairs an
 * ID and a tag with the text expected, where nullptr means that the tag does not occur, which is
 * distinct from an empty result.
 */
#include "win/list/usb_id.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

// Narrow copies of wide text for readable failure messages; the cases are ASCII.
std::string Narrow(const WideText& text) { return std::string(text.begin(), text.end()); }

// Matching is case-sensitive, and the four characters are not checked to be hex digits or kept
// from crossing a separator. Text that ends early gives what is left, so "VID_1A" gives "1A".
TEST(ExtractUsbId, TakesFourCharactersAfterTheFirstTagAsTheyStand) {
  const struct {
    const WCHAR* id;
    const WCHAR* tag;
    const char* expected;  // nullptr: no ID
  } cases[] = {
      {WTEXT("USB\\VID_1A2B&PID_00C4\\5&2F3A&0&2"), WTEXT("VID_"), "1A2B"},
      {WTEXT("USB\\VID_1A2B&PID_00C4\\5&2F3A&0&2"), WTEXT("PID_"), "00C4"},
      {WTEXT("BUS\\VID_3C4D+PID_5E6F+AB12CD34A\\0000"), WTEXT("VID_"), "3C4D"},
      {WTEXT("BUS\\VID_3C4D+PID_5E6F+AB12CD34A\\0000"), WTEXT("PID_"), "5E6F"},
      {WTEXT("ACPI\\PNP0501\\1"), WTEXT("VID_"), nullptr},
      {WTEXT("ACPI\\PNP0501\\1"), WTEXT("PID_"), nullptr},
      {WTEXT("USB\\vid_1a2b&pid_00c4\\1"), WTEXT("VID_"), nullptr},
      {WTEXT("USB\\Vid_1a2b&PID_00c4\\1"), WTEXT("PID_"), "00c4"},
      {WTEXT("USB\\VID_1A"), WTEXT("VID_"), "1A"},
      {WTEXT("USB\\VID_"), WTEXT("VID_"), ""},
      {WTEXT("USB\\VID_1&2B&PID_00C4"), WTEXT("VID_"), "1&2B"},
      {WTEXT("USB\\VID_1\\2B"), WTEXT("VID_"), "1\\2B"},
      {WTEXT("USB\\PID_AAAA&VID_BBBB&PID_CCCC"), WTEXT("PID_"), "AAAA"},
      {WTEXT("VID_VID_1234"), WTEXT("VID_"), "VID_"},
      {WTEXT(""), WTEXT("VID_"), nullptr},
  };
  for (const auto& c : cases) {
    std::optional<WideText> id = ExtractUsbId(c.id, c.tag);
    std::string where = Narrow(c.id) + " " + Narrow(c.tag);
    if (c.expected == nullptr) {
      // The streamed message is evaluated only on failure, so *id is not read when the optional is
      // empty.
      EXPECT_FALSE(id.has_value()) << where << " gave " << Narrow(*id);
    } else {
      // ASSERT leaves the test here, before the next line would dereference an empty optional.
      ASSERT_TRUE(id.has_value()) << where;
      EXPECT_EQ(Narrow(*id), c.expected) << where;
    }
  }
}

}  // namespace
}  // namespace tarnwick
