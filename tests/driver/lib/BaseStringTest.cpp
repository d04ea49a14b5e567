/*
 * Checks the string helpers: bounded lengths, comparisons, copies, searches and copies into the
 * pool. Most tests work on literals and stack arrays; the pool test uses the driver fixture so
 * that an allocation can be made to fail. After a copy refused for lack of room the buffer is
 * compared again, because a refusal must leave the old text in place.
 */
#include "driver/lib/BaseString.h"

#include <gtest/gtest.h>

#include "driver/lib/PoolMemory.h"
#include "tests/support/DriverFixture.h"

namespace {

TEST(BaseStringTest, BoundedLengthsStopAtTheLimit) {
  const CHAR16 unterminated[] = {u'a', u'b', u'c'};
  // Without a terminator inside the limit the length is the limit itself, but the size is 0.
  EXPECT_EQ(StrnLenS(unterminated, 3), 3u);
  EXPECT_EQ(StrnSizeS(unterminated, 3), 0u);
  EXPECT_EQ(StrnLenS(u"ab", 10), 2u);
  // Sizes are bytes with the terminator: (2 + 1) * 2 = 6. A limit of 3 characters just takes in
  // the NUL, and a limit of 2 leaves it out.
  EXPECT_EQ(StrnSizeS(u"ab", 3), 6u);
  EXPECT_EQ(StrnSizeS(u"ab", 2), 0u);
  EXPECT_EQ(StrnLenS(nullptr, 10), 0u);
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrSize(u""), 2u);
  EXPECT_EQ(AsciiStrnLenS("abcdef", 4), 4u);
  EXPECT_EQ(AsciiStrSize("abc"), 4u);
}

TEST(BaseStringTest, ComparisonsOrderByCharacterAndTreatNullAsEmpty) {
  EXPECT_EQ(StrCmp(u"Boot", u"Boot"), 0);
  EXPECT_LT(StrCmp(u"Boot", u"BootOrder"), 0);
  EXPECT_GT(StrCmp(u"b", u"a"), 0);
  EXPECT_EQ(StrCmp(nullptr, u""), 0);
  EXPECT_EQ(StrnCmp(u"BootOrder", u"BootNext", 4), 0);
  EXPECT_NE(StrnCmp(u"BootOrder", u"BootNext", 5), 0);
  EXPECT_EQ(AsciiStrCmp("en-US", "en-US"), 0);
  EXPECT_NE(AsciiStrCmp("en-US", "en"), 0);
}

TEST(BaseStringTest, CopyAndConcatenateRefuseToOverflow) {
  CHAR16 buffer[6] = u"xy";
  // Six characters and the NUL need 7 places of the 6; abcde fills them exactly.
  EXPECT_EQ(StrCpyS(buffer, 6, u"abcdef"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(StrCmp(buffer, u"xy"), 0);
  EXPECT_EQ(StrCpyS(buffer, 6, u"abcde"), EFI_SUCCESS);
  EXPECT_EQ(StrCmp(buffer, u"abcde"), 0);

  EXPECT_EQ(StrCpyS(buffer, 6, u"ab"), EFI_SUCCESS);
  // The old text counts too: 2 + 4 + 1 = 7 is refused, 2 + 3 + 1 = 6 fits.
  EXPECT_EQ(StrCatS(buffer, 6, u"cdef"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(StrCmp(buffer, u"ab"), 0);
  EXPECT_EQ(StrCatS(buffer, 6, u"cde"), EFI_SUCCESS);
  EXPECT_EQ(StrCmp(buffer, u"abcde"), 0);

  EXPECT_EQ(StrCpyS(nullptr, 6, u"a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrCpyS(buffer, 0, u"a"), EFI_INVALID_PARAMETER);
  // No NUL within the two elements means there is no end to append at, so even an empty source is
  // refused.
  CHAR16 full[2] = {u'a', u'b'};
  EXPECT_EQ(StrCatS(full, 2, u""), EFI_INVALID_PARAMETER);
}

TEST(BaseStringTest, StrStrFindsTheFirstOccurrence) {
  const CHAR16* text = u"\\EFI\\BOOT\\BOOTX64.EFI";
  // BOOT occurs at 5 and again at 10, and the first one wins.
  EXPECT_EQ(StrStr(text, u"BOOT"), text + 5);
  EXPECT_EQ(StrStr(text, u"EFI\\"), text + 1);
  EXPECT_EQ(StrStr(text, u""), text);
  EXPECT_EQ(StrStr(text, u"boot"), nullptr);
  EXPECT_EQ(StrStr(text, nullptr), nullptr);
}

using BaseStringPoolTest = qx::test::DriverFixture;

TEST_F(BaseStringPoolTest, AllocateCopyStringCopiesIntoThePool) {
  CHAR16* copy = AllocateCopyString(u"Windows Boot Manager");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(StrCmp(copy, u"Windows Boot Manager"), 0);
  FreePool(copy);

  EXPECT_EQ(AllocateCopyString(nullptr), nullptr);
  failNthAllocation(1);
  EXPECT_EQ(AllocateCopyString(u"x"), nullptr);
}

}  // namespace
