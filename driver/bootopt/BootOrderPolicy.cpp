#include "driver/bootopt/BootOrderPolicy.h"

#include "driver/bootopt/BootOrderSettings.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/StableSort.h"
#include "driver/lib/Uint16Set.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

UINTN GetBootPriority(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return UnlistedUefiBootPriority;
  }
  UINT8 List[BootOrderListSize];
  UINT16 Number = static_cast<UINT16>(Option->OptionNumber);
  if (IsBbsBootOption(Option)) {
    if (Option->OptionalData == NULL || !ReadBootOrderList(QxLegacyBootOrderName, List)) {
      return UnlistedLegacyBootPriority;
    }
    INTN Slot = BootOrderListSlotOf(List, Number);
    if (Slot < 0) {
      return UnlistedLegacyBootPriority;
    }
    // Legacy options rank behind every slot the UEFI list can use.
    UINTN Priority = static_cast<UINTN>(Slot);
    if (ReadBootOrderList(QxUefiBootOrderName, List)) {
      Priority += BootOrderListUsedSlots(List);
    }
    return Priority;
  }
  if (!ReadBootOrderList(QxUefiBootOrderName, List) || BootOrderListUsedSlots(List) == 0) {
    return UnlistedUefiBootPriority;
  }
  INTN Slot = BootOrderListSlotOf(List, Number);
  return Slot < 0 ? UnlistedUefiBootPriority : static_cast<UINTN>(Slot);
}

EFI_STATUS SortBootOrder(VOID) {
  UINTN Count = 0;
  BDS_LOAD_OPTION *Options = GetLoadOptions(&Count, LoadOptionTypeBoot, FALSE);
  if (Options == NULL || Count == 0) {
    // Nothing could be read (possibly for want of memory): BootOrder stays.
    return EFI_NOT_FOUND;
  }

  UINTN *Keys = static_cast<UINTN *>(AllocatePool(Count * sizeof(UINTN)));
  UINT16 *Order = NULL;
  UINTN OldSize = 0;
  UINT16 *OldOrder = static_cast<UINT16 *>(GetVariableAndSize(u"BootOrder", &gEfiGlobalVariableGuid, &OldSize));
  UINTN OldCount = OldSize / sizeof(UINT16);
  Order = static_cast<UINT16 *>(AllocatePool(Count * sizeof(UINT16)));
  if (Keys == NULL || Order == NULL) {
    FreePool(Keys);
    FreePool(Order);
    FreePool(OldOrder);
    (VOID) FreeLoadOptions(Options, Count);  // EFI_NOT_FOUND only when there was no array
    return EFI_OUT_OF_RESOURCES;
  }

  // The lists cannot change during the sort, so each key is read once.
  for (UINTN Index = 0; Index < Count; Index++) {
    Keys[Index] = GetBootPriority(&Options[Index]);
    Order[Index] = static_cast<UINT16>(Options[Index].OptionNumber);
  }
  UINT16_SET *Sorted = AllocateUint16Set();
  if (Sorted == NULL || EFI_ERROR(StableSortByKey(Keys, Order, Count))) {
    FreePool(Sorted);
    FreePool(Keys);
    FreePool(Order);
    FreePool(OldOrder);
    (VOID) FreeLoadOptions(Options, Count);  // EFI_NOT_FOUND only when there was no array
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Uint16SetAdd(Sorted, Order[Index]);
  }

  // Reading the options removed from BootOrder every number without a
  // readable option; a number still listed but missing from the array could
  // not be read this time (memory, a device error). Sorting without it would
  // move it behind every other option for good, so BootOrder stays.
  BOOLEAN Unread = FALSE;
  for (UINTN Index = 0; Index < OldCount && !Unread; Index++) {
    UINT16 Number = ReadUnaligned16(reinterpret_cast<const UINT8 *>(OldOrder) + Index * sizeof(UINT16));
    Unread = !Uint16SetHas(Sorted, Number);
  }
  FreePool(Sorted);

  EFI_STATUS Status = Unread ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  if (Unread) {
    // Left as it is.
  } else if (OldOrder == NULL || OldSize != Count * sizeof(UINT16) || CompareMem(OldOrder, Order, OldSize) != 0) {
    Status = gRT->SetVariable(u"BootOrder", &gEfiGlobalVariableGuid, LoadOptionVariableAttributes,
                              Count * sizeof(UINT16), Order);
  }
  FreePool(Keys);
  FreePool(Order);
  FreePool(OldOrder);
  (VOID) FreeLoadOptions(Options, Count);  // as above
  return Status;
}
