/*
 * Checks the building, searching and freeing of the load option array. GetLoadOptions reads the
 * order variable, loads each listed option, puts BootNext in front when asked, and drops unusable
 * numbers from the stored orders. The fixtures store options in fake variables, build an array,
 * and compare the pool count before and after so that leaks show. The search tests work on one
 * array of three options that is built before each test.
 */
#include "driver/bootopt/LoadOptionArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/bootopt/BootOrderList.h"
#include "driver/lib/BaseString.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"
#include "tests/support/TimelineEvents.h"

namespace {

using namespace qx::test;

// Boot-service and runtime access without the non-volatile bit, so the variable lasts just for the
// current boot.
constexpr uint32_t kBootServiceRuntime = 0x6;

class LoadOptionArrayTest : public DriverFixture {
 protected:
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }

  // The option's number also goes into its disk path, which gives options with the same
  // description different paths.
  void storeBootOption(uint16_t number, std::u16string_view description = u"Disk") {
    setVariable(bootOptionName(number), gEfiGlobalVariableGuid,
                loadOptionBytes(LOAD_OPTION_ACTIVE, description, diskPath(static_cast<uint8_t>(number)), {}, 0u));
  }

  // The numbers and IsBootNext flags of an array, then frees it.
  struct Built {
    std::vector<UINTN> numbers;
    std::vector<int> bootNext;
  };
  Built build(UINT32 type = LoadOptionTypeBoot, BOOLEAN handleBootNext = TRUE) {
    // Starts at a wrong value so that a build with no result must be seen to set it to 0.
    UINTN count = 99;
    BDS_LOAD_OPTION* options = GetLoadOptions(&count, type, handleBootNext);
    Built built;
    for (UINTN i = 0; i < count; i++) {
      built.numbers.push_back(options[i].OptionNumber);
      built.bootNext.push_back(options[i].IsBootNext);
    }
    if (options == nullptr) {
      EXPECT_EQ(count, 0u);
    } else {
      // Frees the array with the count it was returned with; the numbers and flags were copied out
      // first.
      EXPECT_EQ(FreeLoadOptions(options, count), EFI_SUCCESS);
    }
    return built;
  }

  size_t baseline_ = 0;
};

TEST_F(LoadOptionArrayTest, ArrayFollowsTheOrderVariable) {
  for (uint16_t number : {1, 2, 0xA}) storeBootOption(number);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {0xA, 1, 2});
  Built built = build();
  EXPECT_EQ(built.numbers, (std::vector<UINTN>{0xA, 1, 2}));
  EXPECT_EQ(built.bootNext, (std::vector<int>{0, 0, 0}));
}

// The five bytes hold 0x000A, 0x0001 and a lone 0x02. The odd byte is skipped in reading, but that
// alone must not cause the stored variable to be rewritten.
TEST_F(LoadOptionArrayTest, OddLengthOrderDropsItsLastByte) {
  for (uint16_t number : {1, 2, 0xA}) storeBootOption(number);
  const Bytes order = {0x0A, 0x00, 0x01, 0x00, 0x02};
  setVariable(u"BootOrder", gEfiGlobalVariableGuid, order);
  EXPECT_EQ(build().numbers, (std::vector<UINTN>{0xA, 1}));
  EXPECT_EQ(variable(u"BootOrder", gEfiGlobalVariableGuid), order);
}

// BootNext 3 is placed before the order {1, 3}, giving {3, 1, 3}. The ordinary entry for 3 stays
// in its place and carries the flag too.
TEST_F(LoadOptionArrayTest, BootNextComesFirstAndIsConsumedOnce) {
  storeBootOption(1);
  storeBootOption(3);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 3});
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {3});

  Built first = build();
  EXPECT_EQ(first.numbers, (std::vector<UINTN>{3, 1, 3}));
  EXPECT_EQ(first.bootNext, (std::vector<int>{1, 0, 1}));
  // The first build deletes BootNext, so a later boot does not repeat it, and keeps the number in
  // a volatile variable.
  EXPECT_FALSE(variable(u"BootNext", gEfiGlobalVariableGuid));
  EXPECT_EQ(uint16Variable(u"BootNextTempVariable", PlatformSettingsVariableGuid), std::vector<uint16_t>{3});
  EXPECT_EQ(variableAttributes(u"BootNextTempVariable", PlatformSettingsVariableGuid), kBootServiceRuntime);

  // BootNext is gone by now, so the same result can come only from the volatile copy. Repeated
  // builds within one boot therefore agree.
  Built second = build();
  EXPECT_EQ(second.numbers, first.numbers);
  EXPECT_EQ(second.bootNext, first.bootNext);
}

// BootNext is used only for a boot array built with the flag set. A driver build leaves it in
// place even with TRUE, and gives no array because there is no DriverOrder.
TEST_F(LoadOptionArrayTest, BootNextIsLeftAloneUnlessAskedFor) {
  storeBootOption(1);
  storeBootOption(2);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1});
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {2});

  EXPECT_EQ(build(LoadOptionTypeBoot, FALSE).numbers, std::vector<UINTN>{1});
  EXPECT_TRUE(build(LoadOptionTypeDriver, TRUE).numbers.empty());
  EXPECT_EQ(uint16Variable(u"BootNext", gEfiGlobalVariableGuid), std::vector<uint16_t>{2});
}

// A missing BootOrder counts as empty here, not as a failure.
TEST_F(LoadOptionArrayTest, BootNextAloneMakesAnArray) {
  storeBootOption(4);
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {4});
  Built built = build();
  EXPECT_EQ(built.numbers, std::vector<UINTN>{4});
  EXPECT_EQ(built.bootNext, std::vector<int>{1});
}

TEST_F(LoadOptionArrayTest, NothingToBuildGivesNull) {
  EXPECT_TRUE(build().numbers.empty());
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {7});  // Boot0007 absent
  EXPECT_TRUE(build().numbers.empty());
  UINTN count = 5;
  // Type 2 is neither boot nor driver, so nothing is built, yet the count is still set to 0.
  EXPECT_EQ(GetLoadOptions(&count, 2, FALSE), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLoadOptions(nullptr, LoadOptionTypeBoot, FALSE), nullptr);
}

// Of the order {2, 1, 4, 5, 1}, options 2 and 4 are stored but malformed and 5 is not stored at
// all. Those three numbers leave the order, while both mentions of 1 stay because repeats are not
// removed.
TEST_F(LoadOptionArrayTest, UnusableOptionsLeaveBothBootOrders) {
  storeBootOption(1);
  setVariable(u"Boot0002", gEfiGlobalVariableGuid, Bytes{1, 0, 0, 0, 4, 0, 'O', 0, 'S', 0});  // no NUL
  setVariable(u"Boot0004", gEfiGlobalVariableGuid, loadOptionBytes(1, u"OS", diskPath(), {}, 0u, 0));
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 1, 4, 5, 1});
  // Byte 0 is the count. Positions take one byte each and numbers two, low byte first, which is
  // why the numbers go to offsets 0, 2 and 4.
  uint8_t list[BootOrderListSize] = {};
  list[0] = 3;
  list[BootOrderListPositionsOffset + 0] = 1;
  list[BootOrderListPositionsOffset + 1] = 2;
  list[BootOrderListPositionsOffset + 2] = 3;
  list[BootOrderListNumbersOffset + 0] = 1;
  list[BootOrderListNumbersOffset + 2] = 2;
  list[BootOrderListNumbersOffset + 4] = 4;
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, Bytes(list, list + sizeof(list)));

  EXPECT_EQ(build().numbers, (std::vector<UINTN>{1, 1}));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 1}));
  Bytes after = *variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
  EXPECT_EQ(after[0], 1);
  EXPECT_EQ(after[BootOrderListNumbersOffset], 1);
  EXPECT_EQ(after[BootOrderListPositionsOffset], 1);
  EXPECT_TRUE(variable(u"Boot0002", gEfiGlobalVariableGuid)) << "the option variable itself stays";
}

// The order holds 301 numbers, of which 100 to 399 have no option. Writing after each removal
// would cost hundreds of variable writes, so all removals must be gathered into one write per
// variable.
TEST_F(LoadOptionArrayTest, ManyStaleNumbersCostOneWriteOfEachOrder) {
  storeBootOption(1);
  std::vector<uint16_t> order = {1};
  for (uint16_t stale = 100; stale < 400; stale++) order.push_back(stale);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, order);
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, bootOrderList({100, 1, 101}));
  // The setup above also shows up as writes in the timeline, so only the events after this index
  // belong to the build.
  const size_t writesBefore = lastBootEvents(firmware().timeline(), "variable-write").size();

  EXPECT_EQ(build().numbers, (std::vector<UINTN>{1}));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1}));
  std::vector<std::string> written;
  const std::vector<nlohmann::json> writes = lastBootEvents(firmware().timeline(), "variable-write");
  for (size_t index = writesBefore; index < writes.size(); ++index) written.push_back(writes[index]["name"]);
  // The order of the names matters: the platform list is written before BootOrder. If the second
  // write is lost, BootOrder still names the missing options and the next build can repeat the
  // removal.
  EXPECT_EQ(written, (std::vector<std::string>{"QX_UefiBootOrder", "BootOrder"}));
  const Bytes list = *variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
  EXPECT_EQ(list[0], 1);  // one number left in the list: Boot0001
  EXPECT_EQ(list[BootOrderListNumbersOffset], 1);
}

// An option that cannot be loaded for lack of memory must not be taken for a broken one, since
// that would remove its number from BootOrder for good. The array may come out short, but the
// stored order has to stay {1, 2, 3}.
TEST_F(LoadOptionArrayTest, ExhaustedPoolNeverCostsAnOption) {
  for (uint16_t number : {1, 2, 3}) storeBootOption(number);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 2, 3});
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {2});
  // Walk the failure through every allocation a build makes.
  for (uint64_t nth = 1; nth <= 12; nth++) {
    SCOPED_TRACE(nth);
    failNthAllocation(nth);
    Built built = build();
    // Four is the full result: the BootNext entry plus the three listed options.
    EXPECT_LE(built.numbers.size(), 4u);
    EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 2, 3}));
  }
}

// SetVariable refuses to change the attributes of an existing variable, so the volatile copy
// fails. Deleting BootNext then would lose the number for later builds, so it must stay. The array
// still uses BootNext's 1, not the old 9.
TEST_F(LoadOptionArrayTest, BootNextStaysWhenItCannotBeKeptForTheBoot) {
  storeBootOption(1);
  setUint16Variable(u"BootNext", gEfiGlobalVariableGuid, {1});
  // A non-volatile variable of that name: the volatile copy cannot be made.
  setUint16Variable(u"BootNextTempVariable", PlatformSettingsVariableGuid, {9}, kNvBsRt);
  EXPECT_EQ(build().numbers, std::vector<UINTN>{1});
  EXPECT_EQ(uint16Variable(u"BootNext", gEfiGlobalVariableGuid), std::vector<uint16_t>{1});
}

// One byte cannot hold a 16-bit number. The variable is neither used nor deleted, and no entry is
// flagged.
TEST_F(LoadOptionArrayTest, ShortBootNextIsIgnoredAndKept) {
  storeBootOption(1);
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1});
  setVariable(u"BootNext", gEfiGlobalVariableGuid, Bytes{1});
  Built built = build();
  EXPECT_EQ(built.numbers, std::vector<UINTN>{1});
  EXPECT_EQ(built.bootNext, std::vector<int>{0});
  EXPECT_EQ(variable(u"BootNext", gEfiGlobalVariableGuid), Bytes{1});
}

class LoadOptionSearchTest : public LoadOptionArrayTest {
 protected:
  // The base SetUp must run first, so that the pool baseline is taken before the array is
  // allocated.
  void SetUp() override {
    LoadOptionArrayTest::SetUp();
    storeBootOption(1, u"Disk A");
    storeBootOption(2, u"Disk B");
    storeBootOption(3, u"Disk C");
    setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 2, 3});
    options_ = GetLoadOptions(&count_, LoadOptionTypeBoot, FALSE);
    ASSERT_EQ(count_, 3u);
  }
  // Frees the array before the base class compares pool counts; in the other order each of these
  // tests would report a leak. The tests must keep count_ equal to the number of entries left.
  void TearDown() override {
    (void)FreeLoadOptions(options_, count_);
    LoadOptionArrayTest::TearDown();
  }
  BDS_LOAD_OPTION* options_ = nullptr;
  UINTN count_ = 0;
};

TEST_F(LoadOptionSearchTest, FindMatchesAttributesOnlyWhenAsked) {
  // This is a shallow copy that shares its buffers with the array, so it must not be freed. The
  // changed number 0x99 shows that option numbers play no part in the match.
  BDS_LOAD_OPTION inactive = options_[1];
  inactive.Attributes = 0;
  inactive.OptionNumber = 0x99;
  EXPECT_EQ(FindLoadOption(&inactive, options_, count_, FALSE), 1);
  EXPECT_EQ(FindLoadOption(&inactive, options_, count_, TRUE), -1);
  // The result is an index into the array, with -1 for no match, so index 0 is a valid hit.
  EXPECT_EQ(FindLoadOption(&options_[2], options_, count_, TRUE), 2);
  EXPECT_EQ(FindLoadOption(&options_[2], options_, 0, FALSE), -1);
  EXPECT_EQ(FindLoadOption(nullptr, options_, count_, FALSE), -1);
}

// Each probe starts as a copy of entry 0 with one field changed, so a failed match can be blamed
// on that field alone.
TEST_F(LoadOptionSearchTest, FindComparesDescriptionPathAndOptionalData) {
  BDS_LOAD_OPTION probe = options_[0];
  CHAR16 otherName[] = u"Disk Z";
  probe.Description = otherName;
  EXPECT_EQ(FindLoadOption(&probe, options_, count_, FALSE), -1);

  probe = options_[0];
  probe.FilePath = options_[1].FilePath;
  EXPECT_EQ(FindLoadOption(&probe, options_, count_, FALSE), -1);

  probe = options_[0];
  UINT8 data[] = {1};
  probe.OptionalData = data;
  probe.OptionalDataSize = 1;
  EXPECT_EQ(FindLoadOption(&probe, options_, count_, FALSE), -1);

  probe = options_[0];
  probe.OptionType = LoadOptionTypeDriver;
  EXPECT_EQ(FindLoadOption(&probe, options_, count_, FALSE), -1);
}

// This match is looser than FindLoadOption: the probe differs in attributes and optional data, yet
// entry 1 is removed.
TEST_F(LoadOptionSearchTest, RemoveMatchingTakesOutTheFirstSameDescriptionAndPath) {
  BDS_LOAD_OPTION probe = options_[1];
  probe.Attributes = 0;
  UINT8 data[] = {7};
  probe.OptionalData = data;
  probe.OptionalDataSize = 1;
  // Copy the probe's strings: the array entry it matches is about to be freed.
  CHAR16 description[] = u"Disk B";
  probe.Description = description;
  // The path needs a copy for the same reason as the description. All the disk paths are equally
  // long, so the size of a default one fits.
  Bytes path = bytesOf(options_[1].FilePath, diskPath().size());
  probe.FilePath = asPath(path);

  EXPECT_TRUE(RemoveMatchingLoadOption(&probe, options_, &count_));
  ASSERT_EQ(count_, 2u);
  EXPECT_EQ(options_[0].OptionNumber, 1u);
  EXPECT_EQ(options_[1].OptionNumber, 3u);
  // The last slot must be emptied after the shift. Otherwise it would share buffers with entry 1,
  // and freeing both would free them twice.
  EXPECT_EQ(options_[2].Description, nullptr) << "the vacated slot still points at buffers";
  // The only "Disk B" is gone, so a second call finds nothing and leaves the count alone.
  EXPECT_FALSE(RemoveMatchingLoadOption(&probe, options_, &count_));
  EXPECT_EQ(count_, 2u);
}

// The count is passed by value here, so the caller lowers it; RemoveMatchingLoadOption does that
// through its pointer. Removing index 0 from A, B, C leaves B, C.
TEST_F(LoadOptionSearchTest, RemoveAtShiftsLaterEntriesDown) {
  RemoveLoadOptionAt(options_, count_, 0);
  count_--;
  EXPECT_EQ(options_[0].OptionNumber, 2u);
  EXPECT_EQ(StrCmp(options_[1].Description, u"Disk C"), 0);
  RemoveLoadOptionAt(options_, count_, 5);  // out of range: nothing happens
  EXPECT_EQ(options_[1].OptionNumber, 3u);
}

// A null array is reported rather than walked, even with a count of 3.
TEST(LoadOptionFreeTest, FreeingNoArrayIsNotFound) { EXPECT_EQ(FreeLoadOptions(nullptr, 3), EFI_NOT_FOUND); }

}  // namespace
