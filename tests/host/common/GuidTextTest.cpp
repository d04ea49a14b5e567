/*
 * Converts GUIDs to their 36-character text and back, accepting either letter case but no other
 * variation.
 */
#include "host/common/GuidText.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

constexpr EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

TEST(GuidTextTest, PrintsRegistryFormInBothCases) {
  EXPECT_EQ(guidToText(kGlobal), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  EXPECT_EQ(guidToLowerText(kGlobal), "8be4df61-93ca-11d2-aa0d-00e098032b8c");
  constexpr EFI_GUID kSmall = {0xA, 0xB, 0xC, {0, 1, 2, 3, 4, 5, 6, 0xF}};
  EXPECT_EQ(guidToText(kSmall), "0000000A-000B-000C-0001-02030405060F") << "every field zero-padded to its width";
}

TEST(GuidTextTest, ParsesEitherCaseBackToTheSameGuid) {
  EXPECT_EQ(parseGuid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"), kGlobal);
  EXPECT_EQ(parseGuid("8be4df61-93ca-11d2-aa0d-00e098032b8c"), kGlobal);
}

TEST(GuidTextTest, RefusesTextThatIsNotExactlyTheRegistryForm) {
  // Besides one character too few or too many and the braces, two texts have the right length but
  // a dash in the wrong place or a plus sign for one. A check of the length alone would let those
  // through, as it would the G, which is no hex digit.
  for (const char* text : {"", "8BE4DF61-93CA-11D2-AA0D-00E098032B8", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C0",
                           "{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}", "8BE4DF6193CA-11D2-AA0D-00E098032B8C-",
                           "8BE4DF61-93CA-11D2-AA0D-00E098032B8G", "8BE4DF61+93CA-11D2-AA0D-00E098032B8C"}) {
    EXPECT_FALSE(parseGuid(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qx::host
