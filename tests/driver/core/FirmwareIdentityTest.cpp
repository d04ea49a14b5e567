/*
 * Checks how the firmware vendor and revision settings reach the EFI system table. SetUp replaces
 * three functions of the PCD protocol, so the settings come from gVendor and gRevision; a test
 * fills these in before calling SetFirmwareIdentity. It then examines the table's fields, its
 * checksum and the pool.
 */
#include "driver/core/FirmwareIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <uefi/Protocol/Pcd.h>

#include "driver/lib/DriverGlobals.h"
#include "driver/settings/DynamicSettings.h"
#include "tests/support/DriverFixture.h"

namespace {

// The vendor and revision settings as the test sets them; the firmware's
// PCD_PROTOCOL answers with them for the length of a test.
std::vector<CHAR16> gVendor;
UINT32 gRevision = 0;

VOID* EFIAPI GetPtr(UINTN Token) { return Token == PlatformFirmwareVendorToken ? gVendor.data() : nullptr; }
// The size is in bytes and includes a terminator if the test supplied one: "Acm" with its NUL
// gives 8, without it 6.
UINTN EFIAPI GetSize(UINTN Token) { return Token == PlatformFirmwareVendorToken ? gVendor.size() * sizeof(CHAR16) : 0; }
UINT32 EFIAPI Get32(UINTN Token) { return Token == PlatformFirmwareRevisionToken ? gRevision : 0; }

class FirmwareIdentityTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override {
    PCD_PROTOCOL* pcd = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID**>(&pcd)), EFI_SUCCESS);
    pcd->GetPtr = GetPtr;
    pcd->GetSize = GetSize;
    pcd->Get32 = Get32;
  }

  // The checksum is defined with its own field taken as zero, so the field is cleared for the
  // calculation and put back afterwards.
  static bool crcMatches() {
    UINT32 stored = gST->Hdr.CRC32;
    gST->Hdr.CRC32 = 0;
    UINT32 crc = 0;
    EXPECT_EQ(gBS->CalculateCrc32(gST, sizeof(EFI_SYSTEM_TABLE), &crc), EFI_SUCCESS);
    gST->Hdr.CRC32 = stored;
    return crc == stored;
  }
};

TEST_F(FirmwareIdentityTest, PublishesARuntimeCopyOfTheVendorAndTheRevision) {
  static_assert(sizeof(EFI_SYSTEM_TABLE) == 0x78);
  gVendor = {u'A', u'c', u'm', 0};
  gRevision = 0x00020031;
  size_t buffers = poolBuffersInUse();
  SetFirmwareIdentity();

  ASSERT_NE(gST->FirmwareVendor, nullptr);
  EXPECT_NE(gST->FirmwareVendor, gVendor.data());
  // Eight bytes are three UTF-16 characters and the terminator.
  EXPECT_EQ(std::memcmp(gST->FirmwareVendor, u"Acm", 8), 0);
  EXPECT_EQ(gST->FirmwareRevision, 0x00020031u);
  EXPECT_TRUE(crcMatches());
  // Exactly one buffer remains allocated, the vendor copy; a leaked temporary buffer would raise
  // the count further.
  ASSERT_EQ(poolBuffersInUse(), buffers + 1);
  bool runtimeCopy = false;
  for (const auto& block : firmware().pool().outstanding()) {
    if (block.address == gST->FirmwareVendor) {
      // Runtime services data stays valid after ExitBootServices, when an operating system may
      // still read the vendor string.
      runtimeCopy = block.type == EfiRuntimeServicesData && block.size == 8;
    }
  }
  EXPECT_TRUE(runtimeCopy);
}

// A vendor string that does not end inside its setting is not copied: the
// copy would read past the setting's buffer.
TEST_F(FirmwareIdentityTest, KeepsTheVendorWhenTheSettingHasNoTerminator) {
  CHAR16* before = gST->FirmwareVendor;
  gVendor = {u'A', u'c', u'm'};
  gRevision = 7;
  SetFirmwareIdentity();
  // Just the vendor is left alone; the revision is still updated, and the checksum has to be
  // renewed for it.
  EXPECT_EQ(gST->FirmwareVendor, before);
  EXPECT_EQ(gST->FirmwareRevision, 7u);
  EXPECT_TRUE(crcMatches());
}

}  // namespace
