/*
 * Tests how the stored UEFI and legacy lists become priorities and how SortBootOrder applies these
 * to BootOrder. A smaller priority boots earlier: UEFI list entries come first, legacy entries
 * continue the numbering, and unlisted options follow behind. The sorting tests store lists,
 * options and BootOrder, sort, and read the variable back. The later ones also count variable
 * writes and make allocations fail, since a sort must either complete or leave the order as it
 * was.
 */
#include "driver/bootopt/BootOrderPolicy.h"

#include <gtest/gtest.h>

#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using namespace qx::test;

using BootOrderPolicyTest = BootPolicyFixture;

TEST_F(BootOrderPolicyTest, WrongSizeOrOverfullListsAreReadSafely) {
  // A list of 103 or 105 bytes is no list: the cache stays unloaded and
  // every option is unlisted.
  for (size_t size : {size_t{0x4D}, size_t{BootOrderListSize - 1}, size_t{BootOrderListSize + 1}}) {
    // Built anew each round because resize changes it. Option 4 would have priority 0 in a list of
    // the right size, so the unlisted result comes from the size alone.
    Bytes wrongSize = bootOrderList({4});
    wrongSize.resize(size);
    setLists(wrongSize, bootOrderList({}));
    EXPECT_FALSE(LoadBootOrderSettings(TRUE)) << size;
    EXPECT_FALSE(IsUefiBootListEnabled()) << size;
    BDS_LOAD_OPTION listed{};
    listed.OptionNumber = 4;
    EXPECT_EQ(GetBootPriority(&listed), UnlistedUefiBootPriority) << size;
  }

  Bytes overfull = bootOrderList({4});
  // Number 4 still sits in slot 0; the impossible count is what makes it unlisted.
  overfull[BootOrderListCountOffset] = 200;
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, overfull);
  BDS_LOAD_OPTION option{};
  option.OptionNumber = 4;
  EXPECT_EQ(GetBootPriority(&option), UnlistedUefiBootPriority) << "a Count beyond 25 slots lists nothing";
}

TEST_F(BootOrderPolicyTest, PrioritiesFollowTheLists) {
  // Legacy entries are numbered after the two UEFI ones, so 9 gets 2 + 0 = 2 and 11 gets 2 + 1 =
  // 3.
  setLists(bootOrderList({7, 3}), bootOrderList({9, 11}));
  Bytes legacyPath = bbsPath(BBS_TYPE_HARDDRIVE);
  struct Case {
    uint16_t number;
    bool legacy;
    bool optionalData;
    UINTN priority;
  } cases[] = {
      {7, false, false, 0}, {3, false, false, 1}, {5, false, false, 100}, {11, true, true, 3},
      {9, true, true, 2},   {9, true, false, 99}, {12, true, true, 99},
  };
  // Unlisted options get 100, or 99 when legacy. Option 9 appears twice: without optional data it
  // falls to 99 although the legacy list names it.
  for (const Case& c : cases) {
    Bytes path = c.legacy ? legacyPath : diskPath();
    uint8_t code[2] = {1, 0};
    BDS_LOAD_OPTION option{};
    option.OptionNumber = c.number;
    // The option borrows path and code, which live for one round of the loop, so it must not be
    // passed to FreeLoadOption.
    option.FilePath = asPath(path);
    option.OptionalData = c.optionalData ? code : nullptr;
    option.OptionalDataSize = c.optionalData ? 2 : 0;
    EXPECT_EQ(GetBootPriority(&option), c.priority) << "option " << c.number << (c.legacy ? " (legacy)" : "");
  }
}

TEST_F(BootOrderPolicyTest, SortPutsUefiListThenLegacyListThenTheRest) {
  setLists(bootOrderList({7, 3}), bootOrderList({9}));
  storeOption(3, diskPath(3));
  storeOption(5, diskPath(5));
  storeOption(7, diskPath(7));
  storeOption(9, bbsPath(BBS_TYPE_HARDDRIVE), deviceCode(1));
  // The priorities are 1, 100, 0 and 2 in this order, which sorts to 7, 3, 9, 5.
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {3, 5, 7, 9});
  setVariable(u"BootNext", gEfiGlobalVariableGuid, Bytes{5, 0});

  EXPECT_EQ(SortBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{7, 3, 9, 5}));
  // 0x7 is non-volatile with boot-service and runtime access; the rewrite must keep these for
  // BootOrder to survive a restart.
  EXPECT_EQ(variableAttributes(u"BootOrder", gEfiGlobalVariableGuid), 0x7u);
  EXPECT_TRUE(variable(u"BootNext", gEfiGlobalVariableGuid)) << "BootNext is left alone";
}

TEST_F(BootOrderPolicyTest, SortIsStableAndWritesOnlyAChangedOrder) {
  setLists(bootOrderList({2}), bootOrderList({}));
  for (uint16_t number : {1, 2, 3, 4}) storeOption(number, diskPath(static_cast<uint8_t>(number)));
  // Only 2 is listed and moves to the front; 4, 1 and 3 share one priority and keep their relative
  // order.
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {4, 1, 2, 3});

  // Counted after the setup, whose own writes would otherwise blur the check for exactly one write
  // by the sort.
  size_t writesBefore = events("variable-write").size();
  EXPECT_EQ(SortBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 4, 1, 3}));
  size_t writesAfterFirst = events("variable-write").size();
  EXPECT_EQ(writesAfterFirst, writesBefore + 1);

  EXPECT_EQ(SortBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(events("variable-write").size(), writesAfterFirst) << "an unchanged order is not rewritten";
}

TEST_F(BootOrderPolicyTest, SortWithoutReadableOptionsLeavesBootOrder) {
  setLists(bootOrderList({2}), bootOrderList({}));
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 1});
  storeOption(1, diskPath(1));
  storeOption(2, diskPath(2));
  // Armed after the setup so that the failure hits the first allocation inside SortBootOrder.
  failNthAllocation(1);
  EXPECT_NE(SortBootOrder(), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 1}));
}

// Whatever allocation fails, BootOrder ends either as it was or fully
// sorted: an option that could not be read is never moved behind the rest.
TEST_F(BootOrderPolicyTest, SortUnderFailingAllocationsNeverReordersPartly) {
  setLists(bootOrderList({2}), bootOrderList({}));
  for (uint16_t number : {1, 2, 3, 4}) storeOption(number, diskPath(static_cast<uint8_t>(number)));
  const std::vector<uint16_t> before{4, 1, 2, 3};
  const std::vector<uint16_t> sorted{2, 4, 1, 3};
  // Moves the failure one allocation further each round, so that it reaches different steps of the
  // sort. BootOrder is reset first because a round that succeeded leaves it sorted.
  for (uint64_t nth = 1; nth <= 40; ++nth) {
    setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, before);
    failNthAllocation(nth);
    (VOID) SortBootOrder();
    // A missing BootOrder reads as an empty vector, which equals neither order, so losing the
    // variable fails the test too.
    const std::vector<uint16_t> after =
        uint16Variable(u"BootOrder", gEfiGlobalVariableGuid).value_or(std::vector<uint16_t>{});
    EXPECT_TRUE(after == before || after == sorted) << "allocation " << nth;
  }
}

}  // namespace
