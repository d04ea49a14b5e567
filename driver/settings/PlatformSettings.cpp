/*
 * Reads variables whole, checks their size and hands out either the buffer or one byte of it. The
 * byte readers build on ReadPlatformVariable, so its size rule applies to them as well, while
 * PlatformVariableExists asks the runtime service directly and copies no data.
 */
#include "driver/settings/PlatformSettings.h"

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

EFI_STATUS ReadPlatformVariable(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize, VOID **Value,
                                UINTN *Size) {
  // Outputs are cleared before the arguments are checked, so even an invalid call leaves no stale
  // pointer or size.
  if (Value != NULL) {
    *Value = NULL;
  }
  if (Size != NULL) {
    *Size = 0;
  }
  if (Name == NULL || VendorGuid == NULL || Value == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Data = NULL;
  UINTN DataSize = 0;
  if (EFI_ERROR(ReadVariable(Name, VendorGuid, &Data, &DataSize)) || Data == NULL) {
    return EFI_NOT_FOUND;
  }
  // With RequiredSize 4, a 3-byte variable is freed and refused; with PlatformVariableAnySize it
  // is handed out.
  if (RequiredSize != PlatformVariableAnySize && DataSize != RequiredSize) {
    FreePool(Data);
    return EFI_BAD_BUFFER_SIZE;
  }
  *Value = Data;
  if (Size != NULL) {
    *Size = DataSize;
  }
  return EFI_SUCCESS;
}

BOOLEAN ReadPlatformVariableByte(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize, UINTN Offset,
                                 UINT8 *Value) {
  UINT8 Byte = 0;
  BOOLEAN Present = FALSE;
  VOID *Data = NULL;
  UINTN Size = 0;
  if (!EFI_ERROR(ReadPlatformVariable(Name, VendorGuid, RequiredSize, &Data, &Size))) {
    // Offset 4 of a 4-byte variable fails this test, and so does offset 0 of an empty one.
    if (Offset < Size) {
      Byte = static_cast<const UINT8 *>(Data)[Offset];
      Present = TRUE;
    }
    FreePool(Data);
  }
  if (Value != NULL) {
    *Value = Byte;
  }
  return Present;
}

BOOLEAN IsPlatformVariableByteSet(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize, UINTN Offset) {
  UINT8 Byte = 0;
  return ReadPlatformVariableByte(Name, VendorGuid, RequiredSize, Offset, &Byte) && Byte != 0 ? TRUE : FALSE;
}

BOOLEAN PlatformVariableExists(const CHAR16 *Name, const EFI_GUID *VendorGuid) {
  if (gRT == NULL || Name == NULL || VendorGuid == NULL) {
    return FALSE;
  }
  UINTN Size = 0;
  // With a size of 0 an existing variable that holds data answers EFI_BUFFER_TOO_SMALL, which
  // therefore counts as found.
  EFI_STATUS Status = gRT->GetVariable(Name, VendorGuid, NULL, &Size, NULL);
  return Status == EFI_BUFFER_TOO_SMALL || Status == EFI_SUCCESS ? TRUE : FALSE;
}

BOOLEAN IsPlatformResetAllowed(VOID) {
  return GetTokenSpaceSettingBool(&PlatformResetTokenSpaceGuid, PlatformResetAllowedToken);
}
