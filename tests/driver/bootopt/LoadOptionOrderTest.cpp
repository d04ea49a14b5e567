/*
 * Checks how option numbers enter and leave BootOrder and DriverOrder, and how the platform's own
 * list in QX_UefiBootOrder follows removals. Removal writes the platform list first and the order
 * second; adding writes the order first and the option variable second. Tests make a chosen write
 * or allocation fail to show what is left after each step. The fixture also compares pool counts
 * around each test.
 */
#include "driver/bootopt/LoadOptionOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

class LoadOptionOrderTest : public DriverFixture {
 protected:
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }

  // QX_UefiBootOrder listing {2, 5, 7} at positions {3, 1, 2}, all enabled.
  Bytes uefiBootOrderList() {
    // Starts from zeros, so the unused slots and the high bytes of the small numbers need no
    // separate writes.
    Bytes list(BootOrderListSize, 0);
    list[BootOrderListCountOffset] = 3;
    const uint8_t positions[] = {3, 1, 2};
    const uint16_t numbers[] = {2, 5, 7};
    for (size_t i = 0; i < 3; i++) {
      list[BootOrderListPositionsOffset + i] = positions[i];
      list[BootOrderListNumbersOffset + 2 * i] = static_cast<uint8_t>(numbers[i]);
      list[BootOrderListEntryEnabledOffset + i] = 1;
    }
    list[BootOrderListEnabledOffset] = 1;
    return list;
  }
  // Decodes as many numbers as the count byte says, low byte first. The variable must exist,
  // because the optional is dereferenced unchecked.
  std::vector<uint16_t> listedNumbers() {
    Bytes list = *variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
    std::vector<uint16_t> numbers;
    for (size_t i = 0; i < list[BootOrderListCountOffset]; i++) {
      numbers.push_back(static_cast<uint16_t>(list[BootOrderListNumbersOffset + 2 * i] |
                                              (list[BootOrderListNumbersOffset + 2 * i + 1] << 8)));
    }
    return numbers;
  }
  std::vector<uint8_t> listedPositions() {
    Bytes list = *variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
    // Takes three positions whatever the count is, so a test can also see that a vacated slot was
    // set back to 0.
    return std::vector<uint8_t>(list.begin() + BootOrderListPositionsOffset,
                                list.begin() + BootOrderListPositionsOffset + 3);
  }

  size_t baseline_ = 0;
};

// Only the first 5 leaves {2, 5, 7, 5}. In the platform list, 5 held position 1, so the remaining
// positions 3 and 2 each move up by one to 2 and 1, and the freed last slot becomes 0.
TEST_F(LoadOptionOrderTest, RemoveFromOrderAlsoUpdatesThePlatformList) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 5, 7, 5});
  setVariable(u"Boot0005", gEfiGlobalVariableGuid, loadOptionBytes(1, u"OS", diskPath()));
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, uefiBootOrderList());

  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 5), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 7, 5}));
  EXPECT_EQ(listedNumbers(), (std::vector<uint16_t>{2, 7}));
  EXPECT_EQ(listedPositions(), (std::vector<uint8_t>{2, 1, 0}));
  EXPECT_TRUE(variable(u"Boot0005", gEfiGlobalVariableGuid)) << "the option variable itself stays";
}

// The platform list is updated whichever order variable is named. Removing 7 from DriverOrder
// takes it out of the list as well.
TEST_F(LoadOptionOrderTest, DriverOrderRemovalReachesThePlatformListToo) {
  setUint16Variable(u"DriverOrder", gEfiGlobalVariableGuid, {7});
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, uefiBootOrderList());
  EXPECT_EQ(RemoveFromOrder(u"DriverOrder", 7), EFI_SUCCESS);
  EXPECT_FALSE(variable(u"DriverOrder", gEfiGlobalVariableGuid)) << "an emptied order is deleted";
  EXPECT_EQ(listedNumbers(), (std::vector<uint16_t>{2, 5}));
}

TEST_F(LoadOptionOrderTest, NumbersThatAreNotListedAreNotFound) {
  // No order variable exists yet, which gives the same result as a number that is not listed.
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 1), EFI_NOT_FOUND);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 3});
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, uefiBootOrderList());
  // The platform list does contain 5, but BootOrder does not. The order decides, so the list must
  // stay untouched.
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 5), EFI_NOT_FOUND);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(listedNumbers(), (std::vector<uint16_t>{2, 5, 7}));
}

// A list that is not exactly BootOrderListSize bytes long has an unknown layout, so no byte of it
// may change. Removal from the order still succeeds, for a shorter list and for a longer one.
TEST_F(LoadOptionOrderTest, PlatformListOfAnotherSizeIsLeftAlone) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {5});
  Bytes shortList = uefiBootOrderList();
  shortList.resize(60);
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, shortList);
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 5), EFI_SUCCESS);
  EXPECT_EQ(variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid), shortList);

  Bytes longList = uefiBootOrderList();
  longList.resize(200);
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, longList);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {5});
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 5), EFI_SUCCESS);
  EXPECT_EQ(variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid), longList);
}

// No platform list is stored here, so the first write is the one to BootOrder. Its error is
// returned and the old order remains.
TEST_F(LoadOptionOrderTest, FailedOrderWriteIsTheResult) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 2});
  failNthVariableWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 2), EFI_DEVICE_ERROR);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 2}));
}

// Power lost between the two writes: the order still lists the number, so the
// next boot's array build meets the missing option and the pair converges.
TEST_F(LoadOptionOrderTest, AnInterruptionBetweenTheTwoWritesIsRepairedByTheNextPass) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 5, 7});
  setVariable(u"Boot0002", gEfiGlobalVariableGuid, loadOptionBytes(1, u"Two", diskPath()));
  setVariable(u"Boot0007", gEfiGlobalVariableGuid, loadOptionBytes(1, u"Seven", diskPath()));
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, uefiBootOrderList());
  failNthVariableWrite(2, EFI_DEVICE_ERROR);  // the order's write, after the list's
  // The error is returned although the platform list has already lost the number, so a failed call
  // can leave the two variables different.
  EXPECT_EQ(RemoveFromOrder(u"BootOrder", 5), EFI_DEVICE_ERROR);
  EXPECT_EQ(listedNumbers(), (std::vector<uint16_t>{2, 7}));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 5, 7}));

  UINTN Count = 0;
  // Boot0005 was never stored, so the build finds 5 without an option and drops it from BootOrder.
  // The platform list no longer has it and keeps {2, 7}.
  BDS_LOAD_OPTION* Options = GetLoadOptions(&Count, LoadOptionTypeBoot, FALSE);
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(FreeLoadOptions(Options, Count), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 7}));
  EXPECT_EQ(listedNumbers(), (std::vector<uint16_t>{2, 7}));
}

TEST_F(LoadOptionOrderTest, DeleteFromOrderChecksTypeAndNumber) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {0xFFFF});
  setUint16Variable(u"DriverOrder", gEfiGlobalVariableGuid, {3, 4});
  // The type is checked even though 3 is a listed driver number.
  EXPECT_EQ(DeleteLoadOptionFromOrder(3, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DeleteLoadOptionFromOrder(0x10000, LoadOptionTypeBoot), EFI_INVALID_PARAMETER);
  // Cut to 16 bits, 0x1FFFF would become 0xFFFF, which is listed. It has to be refused and not
  // shortened, or the wrong option would go; the last call shows that 0xFFFF itself is a valid
  // number.
  EXPECT_EQ(DeleteLoadOptionFromOrder(0x1FFFF, LoadOptionTypeBoot), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DeleteLoadOptionFromOrder(3, LoadOptionTypeDriver), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"DriverOrder", gEfiGlobalVariableGuid), std::vector<uint16_t>{4});
  EXPECT_EQ(DeleteLoadOptionFromOrder(0xFFFF, LoadOptionTypeBoot), EFI_SUCCESS);
  EXPECT_FALSE(variable(u"BootOrder", gEfiGlobalVariableGuid));
}

class AddLoadOptionTest : public LoadOptionOrderTest {
 protected:
  // The base SetUp takes the pool baseline before the entry allocates its buffers, and TearDown
  // frees the entry before the base compares.
  void SetUp() override {
    LoadOptionOrderTest::SetUp();
    path_ = diskPath();
    // The entry starts without a number, so AddLoadOptionVariable has to choose one unless the
    // test sets OptionNumber first.
    ASSERT_EQ(InitializeLoadOption(&entry_, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                   u"New disk", asPath(path_), nullptr, 0, nullptr),
              EFI_SUCCESS);
  }
  void TearDown() override {
    FreeLoadOption(&entry_);
    LoadOptionOrderTest::TearDown();
  }
  Bytes path_;
  BDS_LOAD_OPTION entry_{};
};

// With 0, 1 and 3 taken, the free number is 2. It is written back into the entry and goes to the
// end of the order, so the new option comes last and not in numeric place.
TEST_F(AddLoadOptionTest, GivesTheLowestFreeNumberAndAppendsIt) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {0, 1, 3});
  ASSERT_EQ(AddLoadOptionVariable(&entry_), EFI_SUCCESS);
  EXPECT_EQ(entry_.OptionNumber, 2u);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{0, 1, 3, 2}));
  EXPECT_EQ(variable(u"Boot0002", gEfiGlobalVariableGuid),
            loadOptionBytes(LOAD_OPTION_ACTIVE, u"New disk", path_, {}, 0u));
}

// A listed number is refused before either variable is written, even though Boot0004 itself does
// not exist.
TEST_F(AddLoadOptionTest, NumberAlreadyListedWritesNothing) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {4});
  entry_.OptionNumber = 4;
  EXPECT_EQ(AddLoadOptionVariable(&entry_), EFI_ALREADY_STARTED);
  EXPECT_FALSE(variable(u"Boot0004", gEfiGlobalVariableGuid));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), std::vector<uint16_t>{4});
}

// A missing BootOrder is treated as empty, so the new order holds just this number.
TEST_F(AddLoadOptionTest, StartsAnOrderWhenThereIsNone) {
  entry_.OptionNumber = 0x1234;
  ASSERT_EQ(AddLoadOptionVariable(&entry_), EFI_SUCCESS);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), std::vector<uint16_t>{0x1234});
  EXPECT_TRUE(variable(u"Boot1234", gEfiGlobalVariableGuid));
}

// BootOrder has already become {1, 6} when the write of Boot0006 fails. The number must be taken
// out again, or the order would name an option that does not exist.
TEST_F(AddLoadOptionTest, FailedOptionWriteTakesTheNumberOutAgain) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1});
  entry_.OptionNumber = 6;
  failNthVariableWrite(2, EFI_DEVICE_ERROR);  // the order is written first, then Boot0006
  EXPECT_EQ(AddLoadOptionVariable(&entry_), EFI_DEVICE_ERROR);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), std::vector<uint16_t>{1});
  EXPECT_FALSE(variable(u"Boot0006", gEfiGlobalVariableGuid));
}

// Running out of memory while reading must not look like a missing order. Otherwise {6} would be
// written over {1, 2, 3} and three options would drop out of the boot order.
TEST_F(AddLoadOptionTest, UnreadableOrderIsNeverReplaced) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 2, 3});
  entry_.OptionNumber = 6;
  failNthAllocation(1);  // the buffer for reading BootOrder
  EXPECT_EQ(AddLoadOptionVariable(&entry_), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_FALSE(variable(u"Boot0006", gEfiGlobalVariableGuid));
}

// The order is written first, so its failure ends the call before the option variable is created
// and there is nothing to undo.
TEST_F(AddLoadOptionTest, FailedOrderWriteStopsBeforeTheOption) {
  entry_.OptionNumber = 6;
  failNthVariableWrite(1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AddLoadOptionVariable(&entry_), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(variable(u"BootOrder", gEfiGlobalVariableGuid));
  EXPECT_FALSE(variable(u"Boot0006", gEfiGlobalVariableGuid));
  EXPECT_EQ(AddLoadOptionVariable(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
