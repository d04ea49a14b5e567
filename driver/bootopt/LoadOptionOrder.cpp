#include "driver/bootopt/LoadOptionOrder.h"

#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/FreeBootOptionNumber.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

namespace {

// Index of the first entry equal to Number among the Size / 2 entries, or -1.
INTN FindInOrder(const UINT8 *Order, UINTN Size, UINT16 Number) {
  for (UINTN Index = 0; Index < Size / sizeof(UINT16); Index++) {
    if (ReadUnaligned16(Order + Index * sizeof(UINT16)) == Number) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

VOID RemoveFromUefiBootOrderList(const UINT16 *Numbers, UINTN Count) {
  UINT8 List[BootOrderListSize];
  UINTN Size = sizeof(List);
  EFI_STATUS Status = gRT->GetVariable(QxUefiBootOrderName, &PlatformSettingsVariableGuid, NULL, &Size, List);
  // A list of any other size is not the setup program's; leave it as it is.
  if (EFI_ERROR(Status) || Size != BootOrderListSize) {
    return;
  }
  BOOLEAN Changed = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (BootOrderListRemoveOption(List, Numbers[Index])) {
      Changed = TRUE;
    }
  }
  if (Changed) {
    // A list left as it was is tidied by the next removal.
    (VOID) gRT->SetVariable(QxUefiBootOrderName, &PlatformSettingsVariableGuid, LoadOptionVariableAttributes,
                            sizeof(List), List);
  }
}

}  // namespace

EFI_STATUS RemoveNumbersFromOrder(const CHAR16 *OrderName, const UINT16 *Numbers, UINTN Count) {
  if (Numbers == NULL || Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  auto *Order = static_cast<UINT8 *>(GetVariableAndSize(OrderName, &gEfiGlobalVariableGuid, &Size));
  if (Order == NULL) {
    return EFI_NOT_FOUND;
  }
  // Removals still owed per number: removing the first occurrence k times
  // is removing the first k occurrences, which one walk does.
  auto *Owed = static_cast<UINT16 *>(AllocateZeroPool(0x10000 * sizeof(UINT16)));
  auto *Removed = static_cast<UINT16 *>(AllocatePool(Count * sizeof(UINT16)));
  if (Owed == NULL || Removed == NULL) {
    FreePool(Owed);
    FreePool(Removed);
    FreePool(Order);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Owed[Numbers[Index]] != 0xFFFF) {
      Owed[Numbers[Index]]++;
    }
  }
  UINTN Kept = 0;
  UINTN RemovedCount = 0;
  UINTN Entries = Size / sizeof(UINT16);
  for (UINTN Index = 0; Index < Entries; Index++) {
    UINT16 Number = ReadUnaligned16(Order + Index * sizeof(UINT16));
    if (Owed[Number] != 0 && RemovedCount < Count) {
      Owed[Number]--;
      Removed[RemovedCount++] = Number;
      continue;
    }
    WriteUnaligned16(Order + Kept * sizeof(UINT16), Number);
    Kept++;
  }
  FreePool(Owed);
  if (RemovedCount == 0) {
    FreePool(Removed);
    FreePool(Order);
    return EFI_NOT_FOUND;
  }
  // The list goes first, as in RemoveFromOrder. A stray odd byte goes with
  // the rewrite, as it would with one removal at a time.
  RemoveFromUefiBootOrderList(Removed, RemovedCount);
  FreePool(Removed);
  EFI_STATUS Status =
      gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, Kept * sizeof(UINT16), Order);
  FreePool(Order);
  return Status;
}

EFI_STATUS RemoveFromOrder(const CHAR16 *OrderName, UINTN Number) {
  UINTN Size = 0;
  auto *Order = static_cast<UINT8 *>(GetVariableAndSize(OrderName, &gEfiGlobalVariableGuid, &Size));
  UINT16 Wanted = static_cast<UINT16>(Number);
  INTN Found = Order != NULL ? FindInOrder(Order, Size, Wanted) : -1;
  if (Found < 0) {
    FreePool(Order);
    return EFI_NOT_FOUND;
  }
  UINTN Offset = static_cast<UINTN>(Found) * sizeof(UINT16);
  CopyMem(Order + Offset, Order + Offset + sizeof(UINT16), Size - Offset - sizeof(UINT16));
  // The maker's list goes first: a boot cut off between the two writes keeps
  // the number in the order, where the next pass meets it and removes it
  // again. The other way round the list would keep a number that nothing
  // ever removes.
  RemoveFromUefiBootOrderList(&Wanted, 1);
  EFI_STATUS Status =
      gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, Size - sizeof(UINT16), Order);
  FreePool(Order);
  return Status;
}

EFI_STATUS DeleteLoadOptionFromOrder(UINTN Number, UINT32 Type) {
  if (Type >= LoadOptionTypeMax || Number >= LoadOptionNumberUnassigned) {
    return EFI_INVALID_PARAMETER;
  }
  return RemoveFromOrder(LoadOptionOrderName(Type), Number);
}

EFI_STATUS AddLoadOptionVariable(BDS_LOAD_OPTION *Entry) {
  if (Entry == NULL || Entry->OptionType >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *OrderName = LoadOptionOrderName(Entry->OptionType);
  if (Entry->OptionNumber == LoadOptionNumberUnassigned) {
    UINTN FreeNumber = 0;
    EFI_STATUS Status = GetFreeBootOptionNumber(OrderName, &FreeNumber);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Entry->OptionNumber = FreeNumber;
  }
  UINT16 Number = static_cast<UINT16>(Entry->OptionNumber);

  // Only an absent order may be started afresh: an order that exists but
  // cannot be read now must not be overwritten by a one-entry list.
  VOID *OrderBuffer = NULL;
  UINTN Size = 0;
  EFI_STATUS ReadStatus = ReadVariable(OrderName, &gEfiGlobalVariableGuid, &OrderBuffer, &Size);
  if (EFI_ERROR(ReadStatus) && ReadStatus != EFI_NOT_FOUND) {
    return ReadStatus;
  }
  auto *Order = static_cast<UINT8 *>(OrderBuffer);
  if (Order != NULL && FindInOrder(Order, Size, Number) >= 0) {
    FreePool(Order);
    return EFI_ALREADY_STARTED;
  }
  // A stray odd byte of a damaged order is dropped rather than carried along.
  UINTN Listed = (Size / sizeof(UINT16)) * sizeof(UINT16);
  auto *NewOrder = static_cast<UINT8 *>(AllocatePool(Listed + sizeof(UINT16)));
  if (NewOrder == NULL) {
    FreePool(Order);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(NewOrder, Order, Listed);
  WriteUnaligned16(NewOrder + Listed, Number);
  FreePool(Order);
  UINTN NewSize = Listed + sizeof(UINT16);
  EFI_STATUS Status =
      gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, NewSize, NewOrder);
  FreePool(NewOrder);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Status = LoadOptionToVariable(Entry);
  if (EFI_ERROR(Status)) {
    // The write error is what the caller needs; a number left listed without
    // its variable is skipped when the array is built.
    (VOID) DeleteLoadOptionFromOrder(Number, Entry->OptionType);
  }
  return Status;
}
