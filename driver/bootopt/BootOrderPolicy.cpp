#include "driver/bootopt/BootOrderPolicy.h"

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/StableSort.h"
#include "driver/lib/Uint16Set.h"
#include "driver/lib/VariableRead.h"
#include "driver/platform/PlatformVariables.h"

namespace {

// Only the leading bytes of QX_BootOptions are policy; the rest belongs to
// the setup program.
constexpr UINTN CachedBootOptionsBytes = 8;

struct BOOT_ORDER_SETTINGS {
  BOOLEAN Loaded;
  UINT8 LegacyList[BootOrderListSize];
  UINT8 UefiList[BootOrderListSize];
  UINT8 BootOptions[CachedBootOptionsBytes];
};

BOOT_ORDER_SETTINGS gBootOrderSettings;

// Reads the first BufferSize bytes of variable Name (platform namespace) into
// Buffer, zero-filled behind a shorter variable. FALSE, with Buffer zeroed,
// when the variable is absent, empty or cannot be read.
BOOLEAN ReadLeadingBytes(const CHAR16 *Name, UINT8 *Buffer, UINTN BufferSize) {
  ZeroMem(Buffer, BufferSize);
  VOID *Data = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariable(Name, &PlatformSettingsVariableGuid, &Data, &Size)) || Data == NULL) {
    return FALSE;
  }
  CopyMem(Buffer, Data, Size < BufferSize ? Size : BufferSize);
  FreePool(Data);
  return Size != 0 ? TRUE : FALSE;
}

}  // namespace

BOOLEAN ReadBootOrderList(const CHAR16 *Name, UINT8 (&List)[BootOrderListSize]) {
  return ReadLeadingBytes(Name, List, sizeof(List));
}

UINTN BootOrderListUsedSlots(const UINT8 (&List)[BootOrderListSize]) {
  UINTN Count = ReadUnaligned16(List + BootOrderListCountOffset);
  return Count < BootOrderListSlots ? Count : BootOrderListSlots;
}

VOID ClearBootOrderSettings(VOID) { ZeroMem(&gBootOrderSettings, sizeof(gBootOrderSettings)); }

BOOLEAN LoadBootOrderSettings(BOOLEAN Reload) {
  if (Reload) {
    ClearBootOrderSettings();
  }
  if (gBootOrderSettings.Loaded) {
    return TRUE;
  }
  if (ReadBootOrderList(QxLegacyBootOrderName, gBootOrderSettings.LegacyList) &&
      ReadBootOrderList(QxUefiBootOrderName, gBootOrderSettings.UefiList) &&
      ReadLeadingBytes(QxBootOptionsName, gBootOrderSettings.BootOptions, sizeof(gBootOrderSettings.BootOptions))) {
    gBootOrderSettings.Loaded = TRUE;
    return TRUE;
  }
  ClearBootOrderSettings();
  return FALSE;
}

const UINT8 *CachedBootOrderList(BOOLEAN Legacy) {
  if (!gBootOrderSettings.Loaded) {
    return NULL;
  }
  return Legacy ? gBootOrderSettings.LegacyList : gBootOrderSettings.UefiList;
}

UINT8 CachedBootOptionsByte(UINTN Index) {
  if (!gBootOrderSettings.Loaded || Index >= CachedBootOptionsBytes) {
    return 0;
  }
  return gBootOrderSettings.BootOptions[Index];
}

BOOLEAN IsUefiBootListEnabled(VOID) {
  return gBootOrderSettings.Loaded && gBootOrderSettings.UefiList[BootOrderListEnabledOffset] != 0 ? TRUE : FALSE;
}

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
  // The new order can hold the sorted options and every old number left out.
  Order = static_cast<UINT16 *>(AllocatePool((Count + OldCount) * sizeof(UINT16)));
  if (Keys == NULL || Order == NULL) {
    FreePool(Keys);
    FreePool(Order);
    FreePool(OldOrder);
    FreeLoadOptions(Options, Count);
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
    FreeLoadOptions(Options, Count);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Uint16SetAdd(Sorted, Order[Index]);
  }

  UINTN NewCount = Count;
  for (UINTN Index = 0; Index < OldCount; Index++) {
    UINT16 Number = ReadUnaligned16(reinterpret_cast<const UINT8 *>(OldOrder) + Index * sizeof(UINT16));
    if (!Uint16SetHas(Sorted, Number)) {
      Order[NewCount++] = Number;
    }
  }
  FreePool(Sorted);

  EFI_STATUS Status = EFI_SUCCESS;
  if (OldOrder == NULL || OldSize != NewCount * sizeof(UINT16) || CompareMem(OldOrder, Order, OldSize) != 0) {
    Status = gRT->SetVariable(u"BootOrder", &gEfiGlobalVariableGuid, LoadOptionVariableAttributes,
                              NewCount * sizeof(UINT16), Order);
  }
  FreePool(Keys);
  FreePool(Order);
  FreePool(OldOrder);
  FreeLoadOptions(Options, Count);
  return Status;
}
