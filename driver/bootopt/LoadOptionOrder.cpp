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

// Index of the first entry equal to Number among the Size / 2 entries, or -1.
static INTN FindInOrder(const UINT8 *Order, UINTN Size, UINT16 Number) {
  for (UINTN Index = 0; Index < Size / sizeof(UINT16); Index++) {
    if (ReadUnaligned16(Order + Index * sizeof(UINT16)) == Number) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

static VOID RemoveFromUefiBootOrderList(const UINT16 *Numbers, UINTN Count) {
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

EFI_STATUS RemoveNumbersFromOrder(const CHAR16 *OrderName, const UINT16 *Numbers, UINTN Count) {
  if (Numbers == NULL || Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  auto *Order = static_cast<UINT8 *>(GetVariableAndSize(OrderName, &gEfiGlobalVariableGuid, &Size));
  if (Order == NULL) {
    return EFI_NOT_FOUND;
  }
  // Removing the first occurrence of a number k times removes its first k
  // occurrences, which one walk does. Only a removal that finds its number
  // still listed reaches the maker's list, in the callers' order: the list's
  // unused slots keep what the removals one at a time would leave there.
  auto *Tally = static_cast<UINT16 *>(AllocateZeroPool(0x10000 * sizeof(UINT16)));
  auto *Removed = static_cast<UINT16 *>(AllocatePool(Count * sizeof(UINT16)));
  if (Tally == NULL || Removed == NULL) {
    FreePool(Tally);
    FreePool(Removed);
    FreePool(Order);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Entries = Size / sizeof(UINT16);
  for (UINTN Index = 0; Index < Entries; Index++) {
    UINT16 Number = ReadUnaligned16(Order + Index * sizeof(UINT16));
    if (Tally[Number] != 0xFFFF) {
      Tally[Number]++;  // occurrences not yet claimed by a removal
    }
  }
  UINTN RemovedCount = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Tally[Numbers[Index]] != 0) {
      Tally[Numbers[Index]]--;
      Removed[RemovedCount++] = Numbers[Index];
    }
  }
  if (RemovedCount == 0) {
    FreePool(Tally);
    FreePool(Removed);
    FreePool(Order);
    return EFI_NOT_FOUND;
  }
  // From here on Tally counts the removals each number still owes.
  for (UINTN Index = 0; Index < Entries; Index++) {
    Tally[ReadUnaligned16(Order + Index * sizeof(UINT16))] = 0;
  }
  for (UINTN Index = 0; Index < RemovedCount; Index++) {
    Tally[Removed[Index]]++;
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Entries; Index++) {
    UINT16 Number = ReadUnaligned16(Order + Index * sizeof(UINT16));
    if (Tally[Number] != 0) {
      Tally[Number]--;
      continue;
    }
    WriteUnaligned16(Order + Kept * sizeof(UINT16), Number);
    Kept++;
  }
  FreePool(Tally);
  // A stray odd byte stays behind the kept numbers, as it does when they
  // are removed one at a time.
  UINTN NewSize = Kept * sizeof(UINT16);
  if (Size % sizeof(UINT16) != 0) {
    Order[NewSize++] = Order[Size - 1];
  }
  // The list goes first, as in RemoveFromOrder.
  RemoveFromUefiBootOrderList(Removed, RemovedCount);
  FreePool(Removed);
  EFI_STATUS Status =
      gRT->SetVariable(OrderName, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, NewSize, Order);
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
