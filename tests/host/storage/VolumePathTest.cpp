/*
 * Checks how a UEFI file name is split into components, which names are refused outright, and how
 * two names are compared.
 */
#include "host/storage/VolumePath.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(VolumePathTest, SplitsAtBackslashes) {
  struct Case {
    const char16_t* name;
    bool absolute;
    std::vector<std::u16string> components;
  };
  // Doubled and trailing backslashes and "." add no component. An empty name is valid and
  // relative, with nothing in it.
  const Case cases[] = {
      {u"\\EFI\\BOOT\\BOOTX64.EFI", true, {u"EFI", u"BOOT", u"BOOTX64.EFI"}},
      {u"EFI\\\\BOOT\\", false, {u"EFI", u"BOOT"}},
      {u"\\.\\EFI\\.", true, {u"EFI"}},
      {u"\\", true, {}},
      {u"", false, {}},
      {u"a b.txt", false, {u"a b.txt"}},
  };
  for (const Case& c : cases) {
    std::optional<VolumePath> path = parseVolumePath(c.name);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->absolute, c.absolute);
    EXPECT_EQ(path->components, c.components);
  }
}

TEST(VolumePathTest, RefusesClimbingAndForbiddenCharacters) {
  // A forward slash is a forbidden character here, not a second separator.
  for (const char16_t* name : {u"..", u"\\EFI\\..\\..\\etc", u"EFI/../x", u"a:b", u"a*", u"a\x01", u"x?"}) {
    EXPECT_FALSE(parseVolumePath(name));
  }
}

TEST(VolumePathTest, NamesCompareWithoutCase) {
  EXPECT_TRUE(sameVolumeName(u"bootx64.efi", u"BOOTX64.EFI"));
  EXPECT_TRUE(sameVolumeName(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_FALSE(sameVolumeName(u"boot", u"boot1"));
  // These characters, 0x5F and 0x7F, differ only in the bit that separates ASCII cases, so folding
  // by masking that bit would wrongly match them.
  EXPECT_FALSE(sameVolumeName(u"a_", u"a\u007f"));
}

}  // namespace
}  // namespace qx::host
