/*
 * Puts the platform's vendor string and revision into the UEFI system table, then renews the
 * table's checksum; without platform settings the table stays untouched.
 */
#include "driver/core/FirmwareIdentity.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/DynamicSettings.h"

VOID SetFirmwareIdentity(VOID) {
  if (!HasPlatformSettings()) {
    return;
  }
  UINTN VendorBufferSize = 0;
  const CHAR16 *Vendor =
      static_cast<const CHAR16 *>(GetPlatformSettingPtr(PlatformFirmwareVendorToken, &VendorBufferSize));
  // The string is read no further than the setting's own buffer.
  UINTN VendorSize = StrnSizeS(Vendor, VendorBufferSize / sizeof(CHAR16));
  if (VendorSize != 0) {
    VOID *Copy = NULL;
    // Runtime memory, because the system table still points at the string after boot services end.
    if (!EFI_ERROR(gBS->AllocatePool(EfiRuntimeServicesData, VendorSize, &Copy))) {
      CopyMem(Copy, Vendor, VendorSize);
      gST->FirmwareVendor = static_cast<CHAR16 *>(Copy);
    }
  }
  gST->FirmwareRevision = GetPlatformSetting32(PlatformFirmwareRevisionToken);

  UINT32 Crc = 0;
  // The checksum is defined over the table with this field zero, and must follow the changes
  // above.
  gST->Hdr.CRC32 = 0;
  if (!EFI_ERROR(gBS->CalculateCrc32(gST, sizeof(EFI_SYSTEM_TABLE), &Crc))) {
    gST->Hdr.CRC32 = Crc;
  }
}
