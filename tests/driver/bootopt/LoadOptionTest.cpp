/*
 * Checks how a load option record is built and released. InitializeLoadOption must give the record
 * its own copies of the description, path and optional data, refuse bad arguments without touching
 * the record, and keep nothing when memory runs out; FreeLoadOption must give those copies back.
 * The fixture compares the pool buffers in use before and after each test, so a test has to free
 * each record it builds.
 */
#include "driver/bootopt/LoadOption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/lib/BaseString.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

class LoadOptionTest : public DriverFixture {
 protected:
  // Only the difference from this count matters, so buffers already in use before the test are not
  // taken for leaks.
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }
  size_t baseline_ = 0;
  Bytes path_ = diskPath();
  const uint8_t optional_[3] = {0xA, 0xB, 0xC};
};

TEST_F(LoadOptionTest, InitialiseTakesOwnCopiesAndSetsTheTag) {
  CHAR16 description[] = u"UEFI Disk";
  BDS_LOAD_OPTION entry;
  // Garbage in every byte shows up any field the call fails to set, such as ExitData or
  // GroupFlags.
  std::memset(&entry, 0xCD, sizeof(entry));
  ASSERT_EQ(InitializeLoadOption(&entry, 7, LoadOptionTypeBoot, 0x1, description, asPath(path_), optional_, 3, nullptr),
            EFI_SUCCESS);
  // Changes both sources after the call; a record that had only kept the pointers would now show
  // the new values.
  description[0] = u'X';
  path_[4] = 0xEE;

  EXPECT_EQ(entry.OptionNumber, 7u);
  EXPECT_EQ(entry.OptionType, LoadOptionTypeBoot);
  EXPECT_EQ(entry.Attributes, 0x1u);
  EXPECT_EQ(StrCmp(entry.Description, u"UEFI Disk"), 0);
  EXPECT_EQ(bytesOf(entry.FilePath, diskPath().size()), diskPath());
  ASSERT_EQ(entry.OptionalDataSize, 3u);
  EXPECT_EQ(std::memcmp(entry.OptionalData, optional_, 3), 0);
  EXPECT_EQ(entry.GroupFlags, 0u);
  EXPECT_EQ(entry.TrailerTag, LoadOptionTrailerTag);
  EXPECT_EQ(entry.IsBootNext, 0);
  EXPECT_EQ(entry.Status, EFI_SUCCESS);
  EXPECT_EQ(entry.ExitData, nullptr);
  FreeLoadOption(&entry);
  EXPECT_EQ(entry.Description, nullptr);
  EXPECT_EQ(entry.FilePath, nullptr);
  EXPECT_EQ(entry.OptionalData, nullptr);
}

TEST_F(LoadOptionTest, TrailerGivesTheGroupFlagsButNeverTheTag) {
  // The first four bytes are the flags in little-endian order, 11 08 00 08 giving 0x08000811. The
  // last four stand where the tag belongs and must be ignored in favour of LoadOptionTrailerTag.
  const uint8_t trailer[8] = {0x11, 0x08, 0x00, 0x08, 0xDE, 0xAD, 0xBE, 0xEF};
  BDS_LOAD_OPTION entry;
  ASSERT_EQ(InitializeLoadOption(&entry, 1, LoadOptionTypeDriver, 0, u"", asPath(path_), nullptr, 0, trailer),
            EFI_SUCCESS);
  EXPECT_EQ(entry.GroupFlags, 0x08000811u);
  EXPECT_EQ(entry.TrailerTag, LoadOptionTrailerTag);
  EXPECT_EQ(entry.OptionalData, nullptr);
  FreeLoadOption(&entry);
}

// One way of calling with bad arguments. nullPath wins over validPath, and a size can be given
// without data.
struct BadInitCase {
  const char* name;
  bool description;
  bool validPath;
  bool nullPath;
  bool optionalData;
  UINT32 optionalDataSize;
};

class LoadOptionBadInitTest : public LoadOptionTest, public ::testing::WithParamInterface<BadInitCase> {};

TEST_P(LoadOptionBadInitTest, RefusesAndLeavesTheEntryAlone) {
  const BadInitCase& c = GetParam();
  // A file path node whose name is the single character 'a' with no terminating NUL.
  Bytes badPath = join({node(4, 4, {'a', 0}), endOfPath()});
  const EFI_DEVICE_PATH_PROTOCOL* path = c.nullPath ? nullptr : asPath(c.validPath ? path_ : badPath);
  BDS_LOAD_OPTION entry;
  // The pattern makes any write to the record visible, even a write of zeros.
  std::memset(&entry, 0x5A, sizeof(entry));
  BDS_LOAD_OPTION before = entry;
  EXPECT_EQ(InitializeLoadOption(&entry, 1, LoadOptionTypeBoot, 1, c.description ? u"d" : nullptr, path,
                                 c.optionalData ? optional_ : nullptr, c.optionalDataSize, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(&entry, &before, sizeof(entry)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadOptionBadInitTest,
                         ::testing::Values(BadInitCase{"NoDescription", false, true, false, false, 0},
                                           BadInitCase{"NoFilePath", true, true, true, false, 0},
                                           BadInitCase{"InvalidFilePath", true, false, false, false, 0},
                                           BadInitCase{"DataWithoutSize", true, true, false, true, 0},
                                           BadInitCase{"SizeWithoutData", true, true, false, false, 3}),
                         [](const ::testing::TestParamInfo<BadInitCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LoadOptionTest, ExhaustedPoolLeavesNoHalfBuiltRecord) {
  // A full record needs three buffers, so each round fails a different one. The entry starts
  // uninitialised, so the null pointers must come from the call, and TearDown notices a buffer
  // kept from before the failure.
  for (uint64_t nth = 1; nth <= 3; nth++) {
    SCOPED_TRACE(nth);
    BDS_LOAD_OPTION entry;
    failNthAllocation(nth);
    EXPECT_EQ(InitializeLoadOption(&entry, 1, LoadOptionTypeBoot, 1, u"d", asPath(path_), optional_, 3, nullptr),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(entry.Description, nullptr);
    EXPECT_EQ(entry.FilePath, nullptr);
    EXPECT_EQ(entry.OptionalData, nullptr);
  }
}

TEST_F(LoadOptionTest, FreeLeavesExitDataToItsOwner) {
  BDS_LOAD_OPTION entry;
  ASSERT_EQ(InitializeLoadOption(&entry, 1, LoadOptionTypeBoot, 1, u"d", asPath(path_), nullptr, 0, nullptr),
            EFI_SUCCESS);
  // Lives on the stack, so handing it to the pool would be an error; the pointer must survive the
  // free unchanged.
  CHAR16 exitData[] = u"exit";
  entry.ExitData = exitData;
  entry.ExitDataSize = sizeof(exitData);
  FreeLoadOption(&entry);
  EXPECT_EQ(entry.ExitData, exitData);
  // A null record must be accepted.
  FreeLoadOption(nullptr);
}

}  // namespace
