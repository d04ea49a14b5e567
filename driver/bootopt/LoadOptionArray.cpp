#include "driver/bootopt/LoadOptionArray.h"

#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformVariables.h"

static constexpr CHAR16 BootNextName[] = u"BootNext";
// Boot-service and runtime access, not non-volatile: it lives until reset.
static constexpr UINT32 BootNextTempAttributes = 0x6;

// Reads the first UINT16 of a variable; FALSE when it is absent, shorter than
// 2 bytes or unreadable. *Status receives the read status.
static BOOLEAN ReadFirstUint16(const CHAR16 *Name, const EFI_GUID *Guid, UINT16 *Value, EFI_STATUS *Status) {
  VOID *Data = NULL;
  UINTN Size = 0;
  *Status = ReadVariable(Name, Guid, &Data, &Size);
  BOOLEAN Found = !EFI_ERROR(*Status) && Size >= sizeof(UINT16) ? TRUE : FALSE;
  if (Found) {
    *Value = ReadUnaligned16(Data);
  }
  FreePool(Data);
  return Found;
}

// Consumes BootNext for this boot: it moves to the volatile copy, so later
// arrays of the same boot still start with it.
static BOOLEAN TakeBootNext(UINT16 *BootNext) {
  EFI_STATUS Status;
  if (ReadFirstUint16(BootNextName, &gEfiGlobalVariableGuid, BootNext, &Status)) {
    EFI_STATUS Saved = gRT->SetVariable(BootNextTempVariableName, &PlatformSettingsVariableGuid, BootNextTempAttributes,
                                        sizeof(*BootNext), BootNext);
    if (!EFI_ERROR(Saved)) {
      // BootNext is also deleted before the option is started.
      (VOID) gRT->SetVariable(BootNextName, &gEfiGlobalVariableGuid, LoadOptionVariableAttributes, 0, NULL);
    }
    return TRUE;
  }
  if (Status != EFI_NOT_FOUND) {
    return FALSE;
  }
  return ReadFirstUint16(BootNextTempVariableName, &PlatformSettingsVariableGuid, BootNext, &Status);
}

// Only options that are really gone or broken leave the order; a failure to
// read one (no memory, device error) must not cost the user the option.
static BOOLEAN OptionIsUnusable(EFI_STATUS Status) {
  return Status == EFI_NOT_FOUND || Status == EFI_INVALID_PARAMETER ? TRUE : FALSE;
}

static BOOLEAN SameFilePath(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  return IsSameBuffer(A, GetDevicePathSize(A), B, GetDevicePathSize(B));
}

BDS_LOAD_OPTION *GetLoadOptions(UINTN *Count, UINT32 Type, BOOLEAN HandleBootNext) {
  BOOLEAN Complete = TRUE;
  return GetLoadOptionsChecked(Count, Type, HandleBootNext, &Complete);
}

BDS_LOAD_OPTION *GetLoadOptionsChecked(UINTN *Count, UINT32 Type, BOOLEAN HandleBootNext, BOOLEAN *Complete) {
  if (Complete != NULL) {
    *Complete = TRUE;
  }
  if (Count == NULL || Complete == NULL) {
    return NULL;
  }
  *Count = 0;
  if (Type >= LoadOptionTypeMax) {
    return NULL;
  }

  UINT16 BootNext = 0;
  BOOLEAN HasBootNext = HandleBootNext && Type == LoadOptionTypeBoot ? TakeBootNext(&BootNext) : FALSE;

  const CHAR16 *OrderName = LoadOptionOrderName(Type);
  UINTN OrderSize = 0;
  VOID *OrderValue = NULL;
  const EFI_STATUS OrderStatus = ReadVariable(OrderName, &gEfiGlobalVariableGuid, &OrderValue, &OrderSize);
  auto *Order = static_cast<UINT8 *>(OrderValue);
  if (EFI_ERROR(OrderStatus) && OrderStatus != EFI_NOT_FOUND) {
    *Complete = FALSE;
  }
  if (Order == NULL && !HasBootNext) {
    return NULL;
  }

  UINTN Total = (HasBootNext ? 1 : 0) + OrderSize / sizeof(UINT16);
  UINTN ArraySize = 0;
  BDS_LOAD_OPTION *Options = NULL;
  if (SafeMultUintn(Total, sizeof(BDS_LOAD_OPTION), &ArraySize)) {
    Options = static_cast<BDS_LOAD_OPTION *>(AllocateZeroPool(ArraySize));
  }
  if (Options == NULL) {
    *Complete = FALSE;
    FreePool(Order);
    return NULL;
  }

  // Numbers whose option is gone leave the order together, in one write,
  // once the walk is over. Without memory for the list they stay listed.
  auto *Stale = static_cast<UINT16 *>(AllocatePool(Total * sizeof(UINT16)));
  UINTN StaleCount = 0;
  UINTN Filled = 0;
  for (UINTN Position = 0; Position < Total; Position++) {
    UINT16 Number = 0;
    if (HasBootNext) {
      Number = Position == 0 ? BootNext : ReadUnaligned16(Order + (Position - 1) * sizeof(UINT16));
    } else {
      Number = ReadUnaligned16(Order + Position * sizeof(UINT16));
    }
    CHAR16 Name[LoadOptionNameLength];
    LoadOptionVariableName(Name, Type, Number);
    EFI_STATUS Status = VariableToLoadOption(Name, &Options[Filled], &gEfiGlobalVariableGuid);
    if (EFI_ERROR(Status)) {
      if (!OptionIsUnusable(Status)) {
        *Complete = FALSE;
      } else if (Stale != NULL) {
        Stale[StaleCount++] = Number;
      }
      ZeroMem(&Options[Filled], sizeof(BDS_LOAD_OPTION));
      continue;
    }
    if (HasBootNext && static_cast<UINT16>(Options[Filled].OptionNumber) == BootNext) {
      Options[Filled].IsBootNext = 1;
    }
    Filled++;
  }
  FreePool(Order);
  if (StaleCount != 0) {
    (VOID) RemoveNumbersFromOrder(OrderName, Stale, StaleCount);  // a failed prune is retried on the next read
  }
  FreePool(Stale);

  if (Filled == 0) {
    FreePool(Options);
    return NULL;
  }
  if (Filled < Total) {
    // A failed shrink keeps the larger buffer, which is just as usable.
    VOID *Smaller = ReallocatePool(ArraySize, Filled * sizeof(BDS_LOAD_OPTION), Options);
    if (Smaller != NULL) {
      Options = static_cast<BDS_LOAD_OPTION *>(Smaller);
    }
  }
  *Count = Filled;
  return Options;
}

EFI_STATUS FreeLoadOptions(BDS_LOAD_OPTION *Array, UINTN Count) {
  if (Array == NULL) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeLoadOption(&Array[Index]);
  }
  FreePool(Array);
  return EFI_SUCCESS;
}

VOID RemoveLoadOptionAt(BDS_LOAD_OPTION *Array, UINTN Count, UINTN Index) {
  if (Array == NULL || Index >= Count) {
    return;
  }
  FreeLoadOption(&Array[Index]);
  CopyMem(&Array[Index], &Array[Index + 1], (Count - Index - 1) * sizeof(BDS_LOAD_OPTION));
  // The last record would otherwise alias the buffers of the one before it.
  ZeroMem(&Array[Count - 1], sizeof(BDS_LOAD_OPTION));
}

INTN FindLoadOption(const BDS_LOAD_OPTION *Option, const BDS_LOAD_OPTION *Array, UINTN Count,
                    BOOLEAN CompareAttributes) {
  if (Option == NULL || Array == NULL) {
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    const BDS_LOAD_OPTION &Candidate = Array[Index];
    if (Candidate.OptionType == Option->OptionType && StrCmp(Candidate.Description, Option->Description) == 0 &&
        SameFilePath(Candidate.FilePath, Option->FilePath) &&
        IsSameBuffer(Candidate.OptionalData, Candidate.OptionalDataSize, Option->OptionalData,
                     Option->OptionalDataSize) &&
        (!CompareAttributes || Candidate.Attributes == Option->Attributes)) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}

BOOLEAN RemoveMatchingLoadOption(const BDS_LOAD_OPTION *Option, BDS_LOAD_OPTION *Array, UINTN *Count) {
  if (Option == NULL || Array == NULL || Count == NULL) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < *Count; Index++) {
    if (StrCmp(Array[Index].Description, Option->Description) == 0 &&
        SameFilePath(Array[Index].FilePath, Option->FilePath)) {
      RemoveLoadOptionAt(Array, *Count, Index);
      (*Count)--;
      return TRUE;
    }
  }
  return FALSE;
}
