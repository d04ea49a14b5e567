/*
 * Checks the way of a load option record into a UEFI variable and back. LoadOptionToVariable
 * derives the variable's name from the record's type and number and appends a trailer of group
 * flags and tag to the standard layout; VariableToLoadOption takes number and type from the name
 * and splits the trailer off again. Options without that trailer must keep all their optional
 * data, and malformed data must be refused. Records own pool buffers, so the fixture counts those
 * around each test and every record built or read has to be freed once.
 */
#include "driver/bootopt/LoadOptionVariable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/lib/BaseString.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

class LoadOptionVariableTest : public DriverFixture {
 protected:
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }

  // A record as the driver builds it, owning its buffers.
  BDS_LOAD_OPTION record(UINTN number, UINT32 type, const Bytes& optional, UINT32 groupFlags) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    BDS_LOAD_OPTION entry{};
    // No optional data has to be passed as null with size 0, since a pointer without a size is
    // refused.
    EXPECT_EQ(InitializeLoadOption(&entry, number, type, LOAD_OPTION_ACTIVE, u"Disk", asPath(path_),
                                   optional.empty() ? nullptr : optional.data(), static_cast<UINT32>(optional.size()),
                                   nullptr),
              EFI_SUCCESS);
    // Set directly, because no trailer was passed from which the flags could be taken.
    entry.GroupFlags = groupFlags;
    // The copy shares its pointers with the local record, so the caller becomes the owner and
    // frees it once.
    return entry;
  }

  size_t baseline_ = 0;
  const Bytes path_ = diskPath();
};

TEST_F(LoadOptionVariableTest, WritesTheUefiLayoutFollowedByTheTrailer) {
  BDS_LOAD_OPTION entry = record(0xA, LoadOptionTypeBoot, {}, BOOT_DEVICE_CLASS_FIXED);
  // Cleared to show that the write puts the tag into the record as well as into the variable.
  entry.TrailerTag = 0;
  ASSERT_EQ(LoadOptionToVariable(&entry), EFI_SUCCESS);
  EXPECT_EQ(entry.TrailerTag, LoadOptionTrailerTag);
  // Number 0xA is written as four upper-case hex digits, giving Boot000A.
  EXPECT_EQ(variable(u"Boot000A", gEfiGlobalVariableGuid),
            loadOptionBytes(LOAD_OPTION_ACTIVE, u"Disk", path_, {}, BOOT_DEVICE_CLASS_FIXED));
  // 0x7 is non-volatile (1), boot service access (2) and runtime access (4).
  EXPECT_EQ(variableAttributes(u"Boot000A", gEfiGlobalVariableGuid), 0x7u);
  FreeLoadOption(&entry);
}

TEST_F(LoadOptionVariableTest, RoundTripKeepsGroupFlagsAndOptionalData) {
  struct Case {
    const char* name;
    UINT32 type;
    Bytes optional;
    UINT32 groupFlags;
  };
  // The cases cover a trailer that directly follows the path, one that follows nine bytes of data,
  // and a driver option. In the second, the flags are 0x91A001, so bits well above the lowest byte
  // must survive too.
  const Case cases[] = {
      {"NoOptionalDataFixedDisk", LoadOptionTypeBoot, {}, 0x10},
      {"OptionalDataAndGroupKey", LoadOptionTypeBoot, {1, 2, 3, 4, 5, 6, 7, 8, 9}, (0x1234u << 11) | 1},
      {"DriverOption", LoadOptionTypeDriver, {0x49, 0x53, 0x58, 0x51}, BOOT_OPTION_EXCLUDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BDS_LOAD_OPTION written = record(0x1F, c.type, c.optional, c.groupFlags);
    ASSERT_EQ(LoadOptionToVariable(&written), EFI_SUCCESS);
    FreeLoadOption(&written);

    BDS_LOAD_OPTION read{};
    // Spelled out here instead of being taken from the writer, so a wrong name fails the read.
    const CHAR16* name = c.type == LoadOptionTypeBoot ? u"Boot001F" : u"Driver001F";
    ASSERT_EQ(VariableToLoadOption(name, &read, &gEfiGlobalVariableGuid), EFI_SUCCESS);
    EXPECT_EQ(read.OptionNumber, 0x1Fu);
    EXPECT_EQ(read.OptionType, c.type);
    EXPECT_EQ(read.Attributes, LOAD_OPTION_ACTIVE);
    EXPECT_EQ(StrCmp(read.Description, u"Disk"), 0);
    EXPECT_EQ(bytesOf(read.FilePath, path_.size()), path_);
    EXPECT_EQ(read.GroupFlags, c.groupFlags);
    EXPECT_EQ(read.TrailerTag, LoadOptionTrailerTag);
    // The 8 trailer bytes must not count as optional data: nine bytes are stored as 17 and have to
    // come back as nine.
    ASSERT_EQ(read.OptionalDataSize, c.optional.size());
    if (c.optional.empty()) {
      EXPECT_EQ(read.OptionalData, nullptr);
    } else {
      EXPECT_EQ(Bytes(read.OptionalData, read.OptionalData + read.OptionalDataSize), c.optional);
    }
    FreeLoadOption(&read);
  }
}

TEST_F(LoadOptionVariableTest, OptionsOfOtherComponentsKeepAllTheirOptionalData) {
  struct Case {
    const char* name;
    Bytes optional;
  };
  Bytes tagOnly;
  appendLe32(tagOnly, kTrailerTag);
  // Twelve bytes have room for a trailer but do not end in the tag, so all twelve stay optional
  // data. Four bytes holding just the tag leave no room for the flags before it, so they stay data
  // too.
  const Case cases[] = {
      {"TwelveBytesWithoutTag", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // Ends in the tag, but fewer than 8 bytes follow the file path list.
      {"TagWithoutRoomForFlags", tagOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No group flags are passed, so the stored option has no trailer.
    setVariable(u"Boot0002", gEfiGlobalVariableGuid, loadOptionBytes(LOAD_OPTION_ACTIVE, u"OS", path_, c.optional));
    BDS_LOAD_OPTION read{};
    ASSERT_EQ(VariableToLoadOption(u"Boot0002", &read, &gEfiGlobalVariableGuid), EFI_SUCCESS);
    EXPECT_EQ(read.GroupFlags, 0u);
    EXPECT_EQ(Bytes(read.OptionalData, read.OptionalData + read.OptionalDataSize), c.optional);
    FreeLoadOption(&read);
  }
}

TEST_F(LoadOptionVariableTest, NumberAndTypeComeFromTheName) {
  struct Case {
    const char16_t* name;
    const EFI_GUID* guid;
    UINTN number;
    UINT32 type;
  };
  // Only four upper-case hex digits give a number: 000a with a small letter and the eight digits
  // of 0000000A both read as 0. The type is still taken from the start of the name, and the read
  // succeeds.
  const Case cases[] = {
      {u"Boot00FF", &gEfiGlobalVariableGuid, 0xFF, LoadOptionTypeBoot},
      {u"Boot000a", &gEfiGlobalVariableGuid, 0, LoadOptionTypeBoot},
      {u"Driver0B0C", &gEfiGlobalVariableGuid, 0xB0C, LoadOptionTypeDriver},
      {u"Boot0000000A", &PlatformSettingsVariableGuid, 0, LoadOptionTypeBoot},
  };
  for (const Case& c : cases) {
    // Narrows the name one character at a time, which works because these names are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    setVariable(c.name, *c.guid, loadOptionBytes(LOAD_OPTION_ACTIVE, u"x", path_));
    BDS_LOAD_OPTION read{};
    ASSERT_EQ(VariableToLoadOption(c.name, &read, c.guid), EFI_SUCCESS);
    EXPECT_EQ(read.OptionNumber, c.number);
    EXPECT_EQ(read.OptionType, c.type);
    FreeLoadOption(&read);
  }
}

// The two results are kept apart because the validity check only walks the path list by node
// lengths, while parsing also needs a proper device path. kThreeByteNodeList shows the gap: steps
// of 3 and 4 bytes lead from offset 0 to 3 to 7, where an end node stands, so it is valid but not
// parseable.
struct DataCase {
  const char* name;
  Bytes data;
  bool valid;      // IsValidLoadOptionData
  bool parseable;  // VariableToLoadOption succeeds
};

// A path list whose first node is 3 bytes long: the list walk reaches the end
// node, but no valid device path starts there.
const Bytes kThreeByteNodeList = {0xAA, 0xBB, 0x03, 0x00, 0xCC, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00};

class LoadOptionDataTest : public DriverFixture, public ::testing::WithParamInterface<DataCase> {};

TEST_P(LoadOptionDataTest, ValidatesWithinTheDataAndParsesOnlyWhatIsSound) {
  const DataCase& c = GetParam();
  Bytes exact = c.data;  // exactly sized, so ASan sees any over-read
  EXPECT_EQ(IsValidLoadOptionData(exact.data(), exact.size()), c.valid ? TRUE : FALSE);
  // A UEFI variable cannot hold zero bytes, so empty data is tried on the validity check alone.
  if (c.data.empty()) return;
  setVariable(u"Boot0001", gEfiGlobalVariableGuid, c.data);
  BDS_LOAD_OPTION read{};
  EFI_STATUS status = VariableToLoadOption(u"Boot0001", &read, &gEfiGlobalVariableGuid);
  EXPECT_EQ(status, c.parseable ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
  // Runs after refused data too, so a failed read must leave the record in a state that can be
  // freed.
  FreeLoadOption(&read);
}

// The last number given to loadOptionBytes replaces the true length of the path list. A PCI node
// takes 6 bytes and an end node 4, so length 6 stops before the end node, 8 cuts it in half, and 5
// over a lone end node reaches past the data. In NodeRunsPastTheList a node claims 12 bytes in a
// list of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOptionDataTest,
    ::testing::Values(
        DataCase{"Valid", loadOptionBytes(1, u"OS", diskPath()), true, true},
        DataCase{"EmptyDescriptionEmptyPath", loadOptionBytes(1, u"", endOfPath()), true, true},
        DataCase{"OnlySixBytes", Bytes{1, 0, 0, 0, 4, 0}, false, false},
        DataCase{"DescriptionWithoutNul", Bytes{1, 0, 0, 0, 4, 0, 'O', 0, 'S', 0}, false, false},
        DataCase{"OddByteAfterDescription", Bytes{1, 0, 0, 0, 4, 0, 'O', 0, 'S'}, false, false},
        DataCase{"FilePathListLengthZero", loadOptionBytes(1, u"OS", diskPath(), {}, std::nullopt, 0), false, false},
        DataCase{"FilePathListPastTheData", loadOptionBytes(1, u"OS", endOfPath(), {}, std::nullopt, 5), false, false},
        DataCase{"NodeOfLengthZero", loadOptionBytes(1, u"OS", join({rawNode(1, 1, 0), endOfPath()})), false, false},
        DataCase{"NoEndWithinTheList",
                 loadOptionBytes(1, u"OS", join({pciNode(0, 1), endOfPath()}), {}, std::nullopt, 6), false, false},
        DataCase{"NodeRunsPastTheList", loadOptionBytes(1, u"OS", join({rawNode(1, 1, 12, {0, 0}), endOfPath()})),
                 false, false},
        DataCase{"EndNodeCutByTheList",
                 loadOptionBytes(1, u"OS", join({pciNode(0, 1), endOfPath()}), {1, 2}, std::nullopt, 8), false, false},
        DataCase{"ThreeByteNodeWalksButDoesNotParse", loadOptionBytes(1, u"OS", kThreeByteNodeList), true, false},
        DataCase{"FileNameWithoutNulDoesNotParse",
                 loadOptionBytes(1, u"OS", join({node(4, 4, {'a', 0, 'b', 0}), endOfPath()})), true, false},
        DataCase{"NothingAtAll", Bytes{}, false, false}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

TEST_F(LoadOptionVariableTest, ReadFailuresAreTold) {
  BDS_LOAD_OPTION read{};
  EXPECT_EQ(VariableToLoadOption(u"Boot0009", &read, &gEfiGlobalVariableGuid), EFI_NOT_FOUND);
  EXPECT_EQ(VariableToLoadOption(u"Boot0009", &read, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(VariableToLoadOption(nullptr, &read, &gEfiGlobalVariableGuid), EFI_INVALID_PARAMETER);

  setVariable(u"Boot0009", gEfiGlobalVariableGuid, loadOptionBytes(1, u"OS", path_));
  EXPECT_EQ(VariableToLoadOption(u"Boot0009", nullptr, &gEfiGlobalVariableGuid), EFI_INVALID_PARAMETER);
  // Reading needs at least two allocations, and either failing must be reported. The record is not
  // freed here, so a buffer kept by a failed call would show in TearDown.
  failNthAllocation(1);
  EXPECT_EQ(VariableToLoadOption(u"Boot0009", &read, &gEfiGlobalVariableGuid), EFI_OUT_OF_RESOURCES);
  failNthAllocation(2);
  EXPECT_EQ(VariableToLoadOption(u"Boot0009", &read, &gEfiGlobalVariableGuid), EFI_OUT_OF_RESOURCES);
}

TEST_F(LoadOptionVariableTest, LoadBootOptionByNumberReadsBootHexNumber) {
  setVariable(u"Boot00AB", gEfiGlobalVariableGuid, loadOptionBytes(1, u"Shell", path_, {}, 0x8));
  BDS_LOAD_OPTION read;
  // The caller need not prepare the record: garbage such as a stray ExitData pointer must be gone
  // after the call.
  std::memset(&read, 0x77, sizeof(read));
  ASSERT_EQ(LoadBootOptionByNumber(0xAB, &read), EFI_SUCCESS);
  EXPECT_EQ(read.OptionNumber, 0xABu);
  EXPECT_EQ(read.GroupFlags, 0x8u);
  EXPECT_EQ(read.ExitData, nullptr);
  FreeLoadOption(&read);

  // Filled with garbage again, because a failed load must also clear the record; otherwise a later
  // free would follow a wild pointer.
  std::memset(&read, 0x77, sizeof(read));
  EXPECT_EQ(LoadBootOptionByNumber(0xAC, &read), EFI_NOT_FOUND);
  EXPECT_EQ(read.Description, nullptr);
}

TEST_F(LoadOptionVariableTest, NullDescriptionIsWrittenAsEmptyString) {
  BDS_LOAD_OPTION entry = record(3, LoadOptionTypeBoot, {}, 0);
  // Kept aside and put back before the free, which could not find the buffer through a null field.
  CHAR16* description = entry.Description;
  entry.Description = nullptr;
  ASSERT_EQ(LoadOptionToVariable(&entry), EFI_SUCCESS);
  // The final 0u asks for a trailer with zero flags, so the trailer is written even when no flag
  // is set.
  EXPECT_EQ(variable(u"Boot0003", gEfiGlobalVariableGuid), loadOptionBytes(LOAD_OPTION_ACTIVE, u"", path_, {}, 0u));
  entry.Description = description;
  FreeLoadOption(&entry);
}

TEST_F(LoadOptionVariableTest, RefusedWritesStoreNothing) {
  struct Case {
    const char* name;
    // Breaks one field of an otherwise good record.
    void (*spoil)(BDS_LOAD_OPTION&);
  };
  const Case cases[] = {
      {"Unassigned", [](BDS_LOAD_OPTION& e) { e.OptionNumber = LoadOptionNumberUnassigned; }},
      {"TypeTwo", [](BDS_LOAD_OPTION& e) { e.OptionType = 2; }},
      {"NoFilePath", [](BDS_LOAD_OPTION& e) { e.FilePath = nullptr; }},
      {"SizeWithoutData", [](BDS_LOAD_OPTION& e) { e.OptionalDataSize = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BDS_LOAD_OPTION entry = record(4, LoadOptionTypeBoot, {}, 0);
    // A shallow copy: spoiling it, even by clearing FilePath, leaves the pointers in entry intact,
    // and entry alone is freed.
    BDS_LOAD_OPTION spoilt = entry;
    c.spoil(spoilt);
    EXPECT_EQ(LoadOptionToVariable(&spoilt), EFI_INVALID_PARAMETER);
    FreeLoadOption(&entry);
  }
  EXPECT_EQ(LoadOptionToVariable(nullptr), EFI_INVALID_PARAMETER);
  // Each spoilt record but the unassigned one carries number 4, so this is the name a wrongly
  // accepted write could have used.
  EXPECT_FALSE(variable(u"Boot0004", gEfiGlobalVariableGuid));
}

TEST_F(LoadOptionVariableTest, FailedWriteIsReturnedAndLeavesTheRecord) {
  BDS_LOAD_OPTION entry = record(5, LoadOptionTypeBoot, {9, 9}, 0x4);
  entry.TrailerTag = 0;
  BDS_LOAD_OPTION before = entry;
  failNthVariableWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(LoadOptionToVariable(&entry), EFI_DEVICE_ERROR);
  EXPECT_FALSE(variable(u"Boot0005", gEfiGlobalVariableGuid));
  // The tag is set before the variable is written, so it is the one field that may differ after a
  // failed write.
  before.TrailerTag = LoadOptionTrailerTag;
  EXPECT_EQ(std::memcmp(&entry, &before, sizeof(entry)), 0);

  // Running out of memory must be noticed before anything is stored.
  failNthAllocation(1);
  EXPECT_EQ(LoadOptionToVariable(&entry), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(variable(u"Boot0005", gEfiGlobalVariableGuid));
  FreeLoadOption(&entry);
}

}  // namespace
