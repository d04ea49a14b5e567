/*
 * Fetches a firmware variable of unknown size by calling GetVariable twice, with a pool allocation
 * in between. GetVariableAndSize wraps ReadVariable and reduces its status to a pointer or NULL.
 */
#include "driver/lib/VariableRead.h"

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *VendorGuid, VOID **Value, UINTN *Size) {
  if (Value != NULL) {
    *Value = NULL;
  }
  if (Size != NULL) {
    *Size = 0;
  }
  if (Name == NULL || VendorGuid == NULL || Value == NULL || gRT == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  // A size of zero makes GetVariable fail with EFI_BUFFER_TOO_SMALL for a variable that has data
  // and store the needed size in DataSize.
  UINTN DataSize = 0;
  EFI_STATUS Status = gRT->GetVariable(Name, VendorGuid, NULL, &DataSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }

  VOID *Buffer = AllocatePool(DataSize);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(Name, VendorGuid, NULL, &DataSize, Buffer);
  // The caller's pointer is assigned only after this check, so it never refers to a freed buffer.
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
    return Status;
  }
  *Value = Buffer;
  if (Size != NULL) {
    *Size = DataSize;
  }
  return Status;
}

VOID *GetVariableAndSize(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN *Size) {
  if (Size == NULL) {
    return NULL;
  }
  VOID *Value = NULL;
  if (EFI_ERROR(ReadVariable(Name, VendorGuid, &Value, Size))) {
    *Size = 0;
    return NULL;
  }
  return Value;
}
