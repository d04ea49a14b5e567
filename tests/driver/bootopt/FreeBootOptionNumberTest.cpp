/*
 * Checks the choice of a number for a new load option. The answer is the lowest number missing
 * from the given order variable, and for BootOrder the number in BootNext is taken as well. Each
 * table row rebuilds the variables from nothing before asking.
 */
#include "driver/bootopt/FreeBootOptionNumber.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/DriverFixture.h"

namespace {

class FreeBootOptionNumberTest : public qx::test::DriverFixture {};

// A nullopt order or bootNext means that the variable does not exist.
struct FreeNumberCase {
  const char16_t* orderName;
  std::optional<std::vector<uint16_t>> order;
  std::optional<uint16_t> bootNext;
  UINTN expected;
};

// In the second row 0 and 1 are listed and 2 is BootNext, which leaves 3. In the third, the order
// {3, 0, 2} is unsorted and the gap at 1 must still be found.
TEST_F(FreeBootOptionNumberTest, PicksTheLowestNumberNeitherListedNorBootNext) {
  const FreeNumberCase cases[] = {
      {u"BootOrder", std::nullopt, std::nullopt, 0},
      {u"BootOrder", std::vector<uint16_t>{0, 1}, 2, 3},
      {u"BootOrder", std::vector<uint16_t>{3, 0, 2}, std::nullopt, 1},
      {u"BootOrder", std::vector<uint16_t>{1}, 0, 2},
      // BootNext only counts for the boot order.
      {u"DriverOrder", std::vector<uint16_t>{0}, 1, 1},
  };
  for (const FreeNumberCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "expected " << c.expected);
    // Clears what the previous row stored, since a row writes just the variables it names.
    deleteVariable(u"BootOrder", gEfiGlobalVariableGuid);
    deleteVariable(u"DriverOrder", gEfiGlobalVariableGuid);
    deleteVariable(u"BootNext", gEfiGlobalVariableGuid);
    if (c.order) setUint16Variable(c.orderName, gEfiGlobalVariableGuid, *c.order);
    if (c.bootNext) setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {*c.bootNext});
    UINTN number = 0xDEAD;
    ASSERT_EQ(GetFreeBootOptionNumber(c.orderName, &number), EFI_SUCCESS);
    EXPECT_EQ(number, c.expected);
  }
}

// Only the order counts: a stored Boot0000 that BootOrder does not list is
// free to be overwritten, and a trailing odd byte names no number.
TEST_F(FreeBootOptionNumberTest, IgnoresUnlistedOptionsAndAnOddTrailingByte) {
  setVariable(u"Boot0000", gEfiGlobalVariableGuid, std::vector<uint8_t>{1, 0, 0, 0});
  // The bytes 01 00 give number 1 and the last 00 stands alone. Were it read as number 0, the
  // answer would be 2.
  setVariable(u"BootOrder", gEfiGlobalVariableGuid, std::vector<uint8_t>{1, 0, 0});
  UINTN number = 0xDEAD;
  ASSERT_EQ(GetFreeBootOptionNumber(u"BootOrder", &number), EFI_SUCCESS);
  EXPECT_EQ(number, 0u);
}

TEST_F(FreeBootOptionNumberTest, FailsCleanlyWithoutMemoryOrArguments) {
  UINTN number = 0;
  EXPECT_EQ(GetFreeBootOptionNumber(nullptr, &number), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFreeBootOptionNumber(u"BootOrder", nullptr), EFI_INVALID_PARAMETER);
  size_t before = poolBuffersInUse();
  failNthAllocation(1);
  EXPECT_EQ(GetFreeBootOptionNumber(u"BootOrder", &number), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(poolBuffersInUse(), before);
}

}  // namespace
