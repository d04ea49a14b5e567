#include "driver/bootopt/BootOrderSettings.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

// Only the leading bytes of QX_BootOptions are policy; the rest belongs to
// the setup program.
static constexpr UINTN CachedBootOptionsBytes = 8;

struct BOOT_ORDER_SETTINGS {
  BOOLEAN Loaded;
  UINT8 LegacyList[BootOrderListSize];
  UINT8 UefiList[BootOrderListSize];
  UINT8 BootOptions[CachedBootOptionsBytes];
};

static BOOT_ORDER_SETTINGS gBootOrderSettings;

// Reads the first BufferSize bytes of variable Name (platform namespace) into
// Buffer, zero-filled behind a shorter variable. FALSE, with Buffer zeroed,
// when the variable is absent, empty or cannot be read.
static BOOLEAN ReadLeadingBytes(const CHAR16 *Name, UINT8 *Buffer, UINTN BufferSize) {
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

BOOLEAN ReadBootOrderList(const CHAR16 *Name, UINT8 (&List)[BootOrderListSize]) {
  // Read in place: the lists are consulted for every option of a sort, and a
  // read that needs no pool cannot fail for want of memory halfway through.
  UINTN Size = sizeof(List);
  const EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name),
                                             const_cast<EFI_GUID *>(&PlatformSettingsVariableGuid), NULL, &Size, List);
  if (EFI_ERROR(Status) || Size != sizeof(List)) {
    ZeroMem(List, sizeof(List));
    return FALSE;
  }
  return TRUE;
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
