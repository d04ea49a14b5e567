/*
 * Runs the driver's entry point on a machine without the optional protocols and checks what it
 * leaves behind. The globals must refer to the image and tables passed in, missing protocols must
 * be recorded as null, and the BDS protocol must be installed with BdsEntry as its entry.
 */
#include <gtest/gtest.h>

#include <uefi/Uefi.h>

#include "driver/core/BdsEntry.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "tests/support/DriverFixture.h"

extern "C" EFI_STATUS EFIAPI BdsDriverEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

namespace {

class DriverEntryTest : public qx::test::DriverFixture {};

// This machine has no SMBIOS and no HII protocols: the entry point records
// what it found and still publishes the BDS protocol.
TEST_F(DriverEntryTest, PublishesTheBdsProtocolEvenWithoutOptionalProtocols) {
  // A made-up handle value that the test just compares afterwards.
  EFI_HANDLE image = reinterpret_cast<EFI_HANDLE>(0x1234);
  // Both buffers are made non-zero first, so that the checks for zero below prove the entry point
  // clears them.
  gSmmHandoffData[0] = 0x55;
  gLaunchParameterBuffer[0] = 0x66;

  EXPECT_EQ(BdsDriverEntryPoint(image, firmware().systemTable()), EFI_SUCCESS);

  EXPECT_EQ(gImageHandle, image);
  EXPECT_EQ(gST, firmware().systemTable());
  EXPECT_EQ(gBS, firmware().systemTable()->BootServices);
  EXPECT_EQ(gRT, firmware().systemTable()->RuntimeServices);
  EXPECT_NE(gFirmwareContext.DxeServices, nullptr);
  EXPECT_EQ(gFirmwareContext.Smbios, nullptr);
  EXPECT_EQ(gFirmwareContext.HiiString, nullptr);
  EXPECT_EQ(gFirmwareContext.HiiDatabase, nullptr);
  EXPECT_EQ(gFirmwareContext.PhysicalPresenceStrings, nullptr);
  EXPECT_EQ(gSmmHandoffData[0], 0);
  EXPECT_EQ(gLaunchParameterBuffer[0], 0);

  EFI_BDS_ARCH_PROTOCOL* bds = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiBdsArchProtocolGuid, nullptr, reinterpret_cast<VOID**>(&bds)), EFI_SUCCESS);
  EXPECT_EQ(bds->Entry, BdsEntry);
}

}  // namespace
