/*
 * Checks that FindBootOptionNumber turns an option built in memory into the number of a matching
 * stored one. The fixture stores two options named Disk on different paths and builds a probe with
 * the second one's path; the tests then change the probe's own number, its optional data or
 * BootOrder. The pool buffer count is taken before any setup and compared after the probe is
 * freed, so a lookup that keeps a buffer fails in TearDown.
 */
#include "driver/bootopt/BootOptionLookup.h"

#include <gtest/gtest.h>

#include "driver/bootopt/LoadOption.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

class BootOptionLookupTest : public DriverFixture {
 protected:
  void SetUp() override {
    baseline_ = poolBuffersInUse();
    setVariable(u"Boot0001", gEfiGlobalVariableGuid, loadOptionBytes(LOAD_OPTION_ACTIVE, u"Disk", diskPath(1), {}, 0u));
    // Stored with attributes 0 while the probe is LOAD_OPTION_ACTIVE, so a comparison that
    // included attributes would not find number 2.
    setVariable(u"Boot0002", gEfiGlobalVariableGuid, loadOptionBytes(0, u"Disk", diskPath(2), {}, 0u));
    setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1, 2});
    path_ = diskPath(2);
    ASSERT_EQ(InitializeLoadOption(&probe_, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, u"Disk",
                                   asPath(path_), nullptr, 0, nullptr),
              EFI_SUCCESS);
  }
  void TearDown() override {
    FreeLoadOption(&probe_);
    EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked";
  }

  size_t baseline_ = 0;
  Bytes path_;
  BDS_LOAD_OPTION probe_{};
};

TEST_F(BootOptionLookupTest, SearchesTheStoredOptionsIgnoringAttributes) {
  EXPECT_EQ(FindBootOptionNumber(&probe_), 2u);
  // A number of its own that holds another option does not stop the search.
  probe_.OptionNumber = 1;
  EXPECT_EQ(FindBootOptionNumber(&probe_), 2u);
}

TEST_F(BootOptionLookupTest, OwnNumberCountsEvenWhenNotListed) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1});
  probe_.OptionNumber = 2;
  EXPECT_EQ(FindBootOptionNumber(&probe_), 2u);
  probe_.OptionNumber = LoadOptionNumberUnassigned;
  EXPECT_EQ(FindBootOptionNumber(&probe_), LoadOptionNumberUnassigned);
}

TEST_F(BootOptionLookupTest, OptionalDataMustMatchToo) {
  UINT8 data[] = {1, 2};
  probe_.OptionalData = data;
  probe_.OptionalDataSize = sizeof(data);
  EXPECT_EQ(FindBootOptionNumber(&probe_), LoadOptionNumberUnassigned);
  // The array lives on the stack, so it must be detached before TearDown passes the probe to
  // FreeLoadOption.
  probe_.OptionalData = nullptr;
  probe_.OptionalDataSize = 0;
  EXPECT_EQ(FindBootOptionNumber(nullptr), LoadOptionNumberUnassigned);
}

}  // namespace
