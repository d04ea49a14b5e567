/*
 * Tests that ParkBootOption copies a global Boot#### variable byte for byte into the platform
 * settings namespace and passes on the status of the step that failed. Each test seeds variables
 * through the fixture, parks the option, then reads the namespaces back to see what was written.
 */
#include "driver/bootopt/ParkedBootOption.h"

#include <gtest/gtest.h>

#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/settings/PlatformVariables.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/LoadOptionBytes.h"

namespace {

using namespace qx::test;

using ParkedBootOptionTest = DriverFixture;

TEST_F(ParkedBootOptionTest, CopiesTheWholeOptionUnderAnEightDigitName) {
  Bytes option = loadOptionBytes(LOAD_OPTION_ACTIVE, u"Auto disk", diskPath(), {1, 2, 3}, BOOT_OPTION_MERGED);
  setVariable(u"Boot0003", gEfiGlobalVariableGuid, option);
  ASSERT_EQ(ParkBootOption(3, 0xA), EFI_SUCCESS);
  EXPECT_EQ(variable(u"Boot0000000A", PlatformSettingsVariableGuid), option);
  // 0x7 is non-volatile plus boot service and runtime access, so the parked copy survives a reset.
  EXPECT_EQ(variableAttributes(u"Boot0000000A", PlatformSettingsVariableGuid), 0x7u);
  EXPECT_EQ(variable(u"Boot0003", gEfiGlobalVariableGuid), option);

  BDS_LOAD_OPTION parked{};
  ASSERT_EQ(VariableToLoadOption(u"Boot0000000A", &parked, &PlatformSettingsVariableGuid), EFI_SUCCESS);
  EXPECT_EQ(parked.OptionNumber, 0u) << "a parked copy always reads back as number 0";
  EXPECT_EQ(parked.GroupFlags, BOOT_OPTION_MERGED);
  FreeLoadOption(&parked);
}

TEST_F(ParkedBootOptionTest, FailuresOfEitherSideAreReturned) {
  EXPECT_EQ(ParkBootOption(4, 4), EFI_NOT_FOUND);
  EXPECT_FALSE(variable(u"Boot00000004", PlatformSettingsVariableGuid));

  setVariable(u"Boot0004", gEfiGlobalVariableGuid, loadOptionBytes(1, u"x", diskPath()));
  // The source exists by now, so the first write inside the call is the one that stores the copy.
  failNthVariableWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(ParkBootOption(4, 4), EFI_DEVICE_ERROR);
  EXPECT_FALSE(variable(u"Boot00000004", PlatformSettingsVariableGuid));
  failNthAllocation(1);
  EXPECT_EQ(ParkBootOption(4, 4), EFI_OUT_OF_RESOURCES);
}

}  // namespace
