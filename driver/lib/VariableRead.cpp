#include "driver/lib/VariableRead.h"

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *VendorGuid, VOID **Value, UINTN *Size) {
  if (Value != nullptr) {
    *Value = nullptr;
  }
  if (Size != nullptr) {
    *Size = 0;
  }
  if (Name == nullptr || VendorGuid == nullptr || Value == nullptr || gRT == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN DataSize = 0;
  EFI_STATUS Status = gRT->GetVariable(Name, VendorGuid, nullptr, &DataSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }

  VOID *Buffer = AllocatePool(DataSize);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable(Name, VendorGuid, nullptr, &DataSize, Buffer);
  if (EFI_ERROR(Status)) {
    FreePool(Buffer);
    return Status;
  }
  *Value = Buffer;
  if (Size != nullptr) {
    *Size = DataSize;
  }
  return Status;
}

VOID *GetVariableAndSize(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN *Size) {
  if (Size == nullptr) {
    return nullptr;
  }
  VOID *Value = nullptr;
  if (EFI_ERROR(ReadVariable(Name, VendorGuid, &Value, Size))) {
    *Size = 0;
    return nullptr;
  }
  return Value;
}
