/*
 * Checks the conversion between option numbers and variable names in both directions. Names are
 * built into a caller's buffer with upper-case hex digits, four for a normal option and eight for
 * a parked one. Reading goes by position, and the table pins down its results for short, long and
 * lower-case input.
 */
#include "driver/bootopt/LoadOptionName.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/bootopt/LoadOption.h"

namespace {

// Makes a string object, so that comparisons look at the characters and not at the pointers.
std::u16string text(const CHAR16* name) { return std::u16string(name); }

TEST(LoadOptionNameTest, NamesUseUpperCaseHexDigits) {
  // One buffer serves all the names, so it must hold the longest here, 12 characters plus the NUL.
  CHAR16 name[LoadOptionNameLength];
  LoadOptionVariableName(name, LoadOptionTypeBoot, 0xA);
  EXPECT_EQ(text(name), u"Boot000A");
  LoadOptionVariableName(name, LoadOptionTypeDriver, 0xBEEF);
  EXPECT_EQ(text(name), u"DriverBEEF");
  LoadOptionVariableName(name, LoadOptionTypeBoot, 0x1ABCD);
  EXPECT_EQ(text(name), u"BootABCD") << "only the low 16 bits count";
  ParkedBootOptionName(name, 0xA);
  EXPECT_EQ(text(name), u"Boot0000000A");
  ParkedBootOptionName(name, 0xFFFFFFFF);
  EXPECT_EQ(text(name), u"BootFFFFFFFF");
  EXPECT_EQ(text(LoadOptionOrderName(LoadOptionTypeBoot)), u"BootOrder");
  EXPECT_EQ(text(LoadOptionOrderName(LoadOptionTypeDriver)), u"DriverOrder");
}

struct NumberCase {
  const char16_t* name;
  UINTN number;
  UINT32 type;
};

class LoadOptionNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LoadOptionNumberTest, ReadsFourDigitsAfterThePrefix) {
  const NumberCase& c = GetParam();
  std::u16string exact(c.name);  // no spare characters behind the NUL
  EXPECT_EQ(LoadOptionNumberFromName(exact.c_str()), c.number);
  EXPECT_EQ(LoadOptionTypeFromName(exact.c_str()), c.type);
}

// A character that is not an upper-case hex digit counts as 0: "0A0a" reads as 0, A, 0, 0, which
// is 0xA00. Missing digits count as 0 too, so "12" fills the two high places and gives 0x1200.
// Only four digits are read, so the parked name gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, LoadOptionNumberTest,
                         ::testing::Values(NumberCase{u"Boot0000", 0, LoadOptionTypeBoot},
                                           NumberCase{u"BootFFFF", 0xFFFF, LoadOptionTypeBoot},
                                           NumberCase{u"Boot000a", 0, LoadOptionTypeBoot},
                                           NumberCase{u"Boot0A0a", 0xA00, LoadOptionTypeBoot},
                                           NumberCase{u"Driver0012", 0x12, LoadOptionTypeDriver},
                                           NumberCase{u"Boot0000000A", 0, LoadOptionTypeBoot},
                                           NumberCase{u"Boot12", 0x1200, LoadOptionTypeBoot},
                                           NumberCase{u"B", 0, LoadOptionTypeBoot},
                                           NumberCase{u"", 0, LoadOptionTypeDriver}));

}  // namespace
