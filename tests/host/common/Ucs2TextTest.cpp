/*
 * Checks conversion between UTF-8 and UTF-16 and the length-limited view of a CHAR16 string; input
 * that is refused gives an empty optional.
 */
#include "host/common/Ucs2Text.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(Ucs2TextTest, ConvertsBmpTextBothWays) {
  const std::u16string text = u"Boot0001 \u00E9\u20AC";
  EXPECT_EQ(toUtf8(text), "Boot0001 \xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(fromUtf8(toUtf8(text)), text);
}

TEST(Ucs2TextTest, CharactersBeyondTheBmpBecomeSurrogatePairs) {
  EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(Ucs2TextTest, RefusesMalformedUtf8) {
  for (const char* text : {"\x80", "\xC3", "\xE2\x82", "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF", "a\xC3("}) {
    EXPECT_FALSE(fromUtf8(text).has_value()) << text;
  }
}

TEST(Ucs2TextTest, BoundedStringStopsAtTheLimit) {
  const CHAR16 text[] = {u'a', u'b', u'\0'};
  // The limit counts the terminator: three units hold a, b and the NUL, while within two no NUL is
  // found.
  EXPECT_EQ(boundedString(text, 3), std::u16string_view(u"ab"));
  EXPECT_FALSE(boundedString(text, 2).has_value());
  EXPECT_FALSE(boundedString(nullptr, 10).has_value());
}

}  // namespace
}  // namespace qx::host
