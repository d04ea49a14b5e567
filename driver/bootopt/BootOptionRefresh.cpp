#include "driver/bootopt/BootOptionRefresh.h"

#include <qx/BootRefresh.h>
#include <uefi/GlobalVariable.h>

#include "driver/bootopt/BootDeviceEnumeration.h"
#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/FileBuffer.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/bootopt/OrderRemovalBatch.h"
#include "driver/bootopt/ParkedBootOption.h"
#include "driver/bootopt/PartitionShortForm.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Uint16Set.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr CHAR16 BootOrderName[] = u"BootOrder";

static BOOLEAN IsGroupMember(const BDS_LOAD_OPTION *Option) {
  return (Option->GroupFlags & BOOT_GROUP_MEMBER) != 0 ? TRUE : FALSE;
}

// Best effort: a variable left behind is deleted again by the next refresh.
static VOID DeleteVariable(const CHAR16 *Name, const EFI_GUID *Guid) {
  (VOID) gRT->SetVariable(Name, Guid, 0, 0, NULL);
}

static VOID DeleteBootOption(UINTN Number) {
  CHAR16 Name[LoadOptionNameLength];
  LoadOptionVariableName(Name, LoadOptionTypeBoot, Number);
  DeleteVariable(Name, &gEfiGlobalVariableGuid);
}

static VOID DeleteParkedCopy(UINTN Number) {
  CHAR16 Name[LoadOptionNameLength];
  ParkedBootOptionName(Name, Number);
  DeleteVariable(Name, &PlatformSettingsVariableGuid);
}

static BOOLEAN BootOptionExists(UINTN Number) {
  CHAR16 Name[LoadOptionNameLength];
  LoadOptionVariableName(Name, LoadOptionTypeBoot, Number);
  return PlatformVariableExists(Name, &gEfiGlobalVariableGuid);
}

static BOOLEAN HasParkedCopy(UINTN Number) {
  CHAR16 ParkName[LoadOptionNameLength];
  ParkedBootOptionName(ParkName, Number);
  return PlatformVariableExists(ParkName, &PlatformSettingsVariableGuid);
}

static BOOLEAN HasSameTypeDescriptionAndPath(const BDS_LOAD_OPTION *A, const BDS_LOAD_OPTION *B) {
  return A->OptionType == B->OptionType && A->Description != NULL && B->Description != NULL &&
                 StrCmp(A->Description, B->Description) == 0 && IsSameDevicePath(A->FilePath, B->FilePath)
             ? TRUE
             : FALSE;
}

// Index, rebuilt over the Count records of Array when it no longer is
// theirs; NULL when there is none to use (then callers walk the array).
static const LOAD_OPTION_PATH_INDEX *CurrentIndex(LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Array,
                                                  UINTN Count) {
  if (Index == NULL || Array == NULL) {
    return NULL;
  }
  if (!LoadOptionPathIndexIsCurrent(Index, Array, Count)) {
    FreeLoadOptionPathIndex(Index);
    if (EFI_ERROR(BuildLoadOptionPathIndex(Index, Array, Count))) {
      return NULL;
    }
  }
  return Index;
}

// FindLoadOption over Array, through Index when it can be had.
static INTN FindOption(LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Option, const BDS_LOAD_OPTION *Array,
                       UINTN Count, BOOLEAN CompareAttributes) {
  const LOAD_OPTION_PATH_INDEX *Current = CurrentIndex(Index, Array, Count);
  return Current != NULL ? FindLoadOptionInIndex(Current, Option, CompareAttributes)
                         : FindLoadOption(Option, Array, Count, CompareAttributes);
}

static BOOLEAN HasOtherPathThan(const BDS_LOAD_OPTION *Record, VOID *Path) {
  return IsSameDevicePath(Record->FilePath, static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path)) ? FALSE : TRUE;
}

// The first record of Array whose path lies inside Path without being Path.
static UINTN FindDeviceInside(LOAD_OPTION_PATH_INDEX *Index, const EFI_DEVICE_PATH_PROTOCOL *Path,
                              const BDS_LOAD_OPTION *Array, UINTN Count) {
  const LOAD_OPTION_PATH_INDEX *Current = CurrentIndex(Index, Array, Count);
  if (Current != NULL) {
    return FindContainedPathInIndex(Current, Path, HasOtherPathThan, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
  }
  for (UINTN Candidate = 0; Candidate < Count; Candidate++) {
    const EFI_DEVICE_PATH_PROTOCOL *Device = Array[Candidate].FilePath;
    if (!IsSameDevicePath(Device, Path) && IsDevicePathContained(Device, Path)) {
      return Candidate;
    }
  }
  return Count;
}

// Whether Array holds a record of Option's type, description and path.
static BOOLEAN HoldsSameTypeDescriptionAndPath(LOAD_OPTION_PATH_INDEX *Index, const BDS_LOAD_OPTION *Option,
                                               const BDS_LOAD_OPTION *Array, UINTN Count) {
  const LOAD_OPTION_PATH_INDEX *Current = CurrentIndex(Index, Array, Count);
  if (Current == NULL) {
    for (UINTN Record = 0; Record < Count; Record++) {
      if (HasSameTypeDescriptionAndPath(&Array[Record], Option)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  for (UINTN Record = FindSamePathInIndex(Current, Option->FilePath, 0); Record < Count;
       Record = FindSamePathInIndex(Current, Option->FilePath, Record + 1)) {
    if (HasSameTypeDescriptionAndPath(&Array[Record], Option)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Takes Number out of BootOrder: with the batch's other removals when there
// is one, else at once. A failed order write leaves Number listed; the boot
// loop skips an option whose Boot#### is gone, and the next refresh tries
// again.
static VOID RemoveFromBootOrder(ORDER_REMOVAL_BATCH *Removals, UINTN Number) {
  if (Removals != NULL) {
    (VOID) QueueOrderRemoval(Removals, Number);
  } else {
    (VOID) RemoveFromOrder(BootOrderName, Number);
  }
}

// Gives Record the auto-created mark as its whole optional data.
BDS_NODISCARD static EFI_STATUS MarkAutoCreated(BDS_LOAD_OPTION *Record) {
  UINT8 *Mark = static_cast<UINT8 *>(AllocateCopyPool(sizeof(EFI_GUID), &AutoCreatedOptionGuid));
  if (Mark == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(Record->OptionalData);
  Record->OptionalData = Mark;
  Record->OptionalDataSize = sizeof(EFI_GUID);
  return EFI_SUCCESS;
}

static VOID RemoveEnumRecord(BDS_LOAD_OPTION *Enum, UINTN *EnumCount, UINTN Index) {
  BDS_ASSERT(Index < *EnumCount);
  RemoveLoadOptionAt(Enum, *EnumCount, Index);
  (*EnumCount)--;
}

// The expansion of Path the short-form path cache holds (nothing is
// connected or searched), or NULL. Caller frees with FreePool.
static EFI_DEVICE_PATH_PROTOCOL *CachedShortFormExpansion(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Expanded = DuplicateDevicePath(Path);
  if (Expanded != NULL) {
    ExpandFromHddpCache(&Expanded);
  }
  return Expanded;
}

// Step 1 of adding new devices: a merged option whose cached expansion
// contains the device already stands for it.
// Merged lists the MergedCount stored options that carry BOOT_OPTION_MERGED,
// in stored order (a few at most, against every enumerated device).
static BOOLEAN IsDeviceCoveredByMergedOption(const BDS_LOAD_OPTION *Device, const BDS_LOAD_OPTION *Nv,
                                             const UINTN *Merged, UINTN MergedCount) {
  for (UINTN Position = 0; Position < MergedCount; Position++) {
    const BDS_LOAD_OPTION *Stored = &Nv[Merged[Position]];
    if (Stored->OptionNumber >= LoadOptionNumberUnassigned || !BootOptionExists(Stored->OptionNumber)) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Expanded = CachedShortFormExpansion(Stored->FilePath);
    BOOLEAN Covered =
        Expanded != NULL && !IsSataPortMultiplierPath(Expanded) && IsDevicePathContained(Device->FilePath, Expanded);
    FreePool(Expanded);
    if (Covered) {
      return TRUE;
    }
  }
  return FALSE;
}

// The orphan case of a short-form option whose disk or file is gone: its
// parked copy comes back when that copy is a group member or still matches
// an enumerated device; otherwise the option goes, with its parked copy.
static BOOLEAN ReconcileOrphan(BDS_LOAD_OPTION *Nv, UINTN Index, BDS_LOAD_OPTION *Enum, UINTN *EnumCount,
                               ORDER_REMOVAL_BATCH *Removals) {
  BDS_LOAD_OPTION *Stored = &Nv[Index];
  UINTN Number = Stored->OptionNumber;
  CHAR16 ParkName[LoadOptionNameLength];
  ParkedBootOptionName(ParkName, Number);
  BDS_LOAD_OPTION Parked{};
  if (!EFI_ERROR(VariableToLoadOption(ParkName, &Parked, &PlatformSettingsVariableGuid))) {
    if (IsGroupMember(&Parked) || RemoveMatchingLoadOption(&Parked, Enum, EnumCount)) {
      Parked.OptionNumber = Number;
      EFI_STATUS Status = LoadOptionToVariable(&Parked);
      FreeLoadOption(&Parked);
      if (EFI_ERROR(Status)) {
        return TRUE;
      }
      DeleteParkedCopy(Number);
      BDS_LOAD_OPTION Reloaded{};
      if (!EFI_ERROR(LoadBootOptionByNumber(Number, &Reloaded))) {
        FreeLoadOption(Stored);
        *Stored = Reloaded;
      }
      return TRUE;
    }
    FreeLoadOption(&Parked);
  }
  RemoveFromBootOrder(Removals, Number);
  DeleteBootOption(Number);
  DeleteParkedCopy(Number);
  return TRUE;
}

BOOLEAN IsAutoCreatedOption(const BDS_LOAD_OPTION *Option) {
  return Option != NULL && Option->OptionalData != NULL && Option->OptionalDataSize == sizeof(EFI_GUID) &&
                 CompareMem(Option->OptionalData, &AutoCreatedOptionGuid, sizeof(EFI_GUID)) == 0
             ? TRUE
             : FALSE;
}

VOID CleanStaleGroupOptions(const BDS_LOAD_OPTION *Enum, UINTN EnumCount, LOAD_OPTION_PATH_INDEX *EnumIndex) {
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableAndSize(BootOrderName, &gEfiGlobalVariableGuid, &OrderSize));
  if (Order == NULL) {
    return;
  }
  // The numbers that leave BootOrder go in one write once the walk is over
  // (nothing in the walk reads BootOrder). A parked copy whose option leaves
  // with it is deleted only after that write, as it would be after its own
  // removal: an interrupted boot keeps the copy that makes the next refresh
  // remove the number again. Leaving tells which parked copies count as
  // gone already, for a number BootOrder lists twice.
  const UINTN Listed = OrderSize / sizeof(UINT16);
  ORDER_REMOVAL_BATCH Removals;
  BeginOrderRemovals(&Removals, BootOrderName, Listed);
  UINT16_SET *Leaving = AllocateUint16Set();
  auto *ParkedToDelete = static_cast<UINT16 *>(AllocatePool((Listed + 1) * sizeof(UINT16)));
  UINTN ParkedToDeleteCount = 0;
  // The walk runs over a copy: removals rewrite BootOrder underneath it.
  for (UINTN Offset = 0; Offset + sizeof(UINT16) <= OrderSize; Offset += sizeof(UINT16)) {
    UINTN Number = ReadUnaligned16(Order + Offset);
    BDS_LOAD_OPTION Option{};
    if (EFI_ERROR(LoadBootOptionByNumber(Number, &Option))) {
      continue;
    }
    if (IsBbsBootOption(&Option) || !IsGroupMember(&Option)) {
      FreeLoadOption(&Option);
      continue;
    }
    BOOLEAN DevicePresent = IsGroupDevicePresent(BootGroupKey(&Option));
    if ((Option.GroupFlags & BOOT_GROUP_SKIP) != 0) {
      if (!DevicePresent) {
        (VOID) QueueOrderRemoval(&Removals, Number);
      }
      FreeLoadOption(&Option);
      continue;
    }
    if (!HoldsSameTypeDescriptionAndPath(EnumIndex, &Option, Enum, EnumCount)) {
      if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0) {
        (VOID) QueueOrderRemoval(&Removals, Number);
      } else if ((Leaving == NULL || !Uint16SetHas(Leaving, static_cast<UINT16>(Number))) && HasParkedCopy(Number)) {
        if (DevicePresent) {
          if (!EFI_ERROR(RestoreParkedBootOption(Number))) {
            DeleteParkedCopy(Number);
          }
        } else if (Leaving != NULL && ParkedToDelete != NULL) {
          if (QueueOrderRemoval(&Removals, Number)) {
            Uint16SetAdd(Leaving, static_cast<UINT16>(Number));
            ParkedToDelete[ParkedToDeleteCount++] = static_cast<UINT16>(Number);
          } else {
            DeleteParkedCopy(Number);  // the number has left already
          }
        } else {
          // Best effort: the next refresh tries again.
          (VOID) RemoveFromOrder(BootOrderName, Number);
          DeleteParkedCopy(Number);
        }
      }
    }
    FreeLoadOption(&Option);
  }
  // Best effort: numbers left listed are removed by the next refresh.
  (VOID) FinishOrderRemovals(&Removals);
  for (UINTN Index = 0; Index < ParkedToDeleteCount; Index++) {
    DeleteParkedCopy(ParkedToDelete[Index]);
  }
  FreePool(ParkedToDelete);
  FreePool(Leaving);
  FreePool(Order);
}

BOOLEAN ReconcileStoredOption(BDS_LOAD_OPTION *Nv, UINTN NvCount, UINTN Index, BDS_LOAD_OPTION *Enum, UINTN *EnumCount,
                              LOAD_OPTION_PATH_INDEX *EnumIndex, ORDER_REMOVAL_BATCH *Removals) {
  if (Nv == NULL || Index >= NvCount || Enum == NULL || EnumCount == NULL || Nv[Index].FilePath == NULL) {
    return FALSE;
  }
  BDS_LOAD_OPTION *Stored = &Nv[Index];
  UINTN Number = Stored->OptionNumber;
  if (!BootOptionExists(Number)) {
    return FALSE;
  }

  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath(Stored->FilePath);
  if (Path == NULL) {
    return FALSE;
  }
  if (IsHardDriveShortForm(Path)) {
    ExpandPartitionShortFormPath(&Path);
    UINTN FileSize = 0;
    VOID *File = Path != NULL ? GetFileBufferByFilePath(Path, &FileSize, NULL) : NULL;
    if (File == NULL) {
      FreePool(Path);
      return ReconcileOrphan(Nv, Index, Enum, EnumCount, Removals);
    }
    FreePool(File);
  }

  UINTN Found = FindDeviceInside(EnumIndex, Path, Enum, *EnumCount);
  if (Found != *EnumCount) {
    // Whether the option's device is present does not depend on which
    // enumerated device lies inside its path, so it is asked only once one
    // does. The test looks at the option as it would be booted: through the
    // full path of its partition.
    EFI_DEVICE_PATH_PROTOCOL *PresencePath = DuplicateDevicePath(Path);
    if (IsHardDriveShortForm(PresencePath)) {
      ExpandPartitionShortFormPath(&PresencePath);
    }
    EFI_DEVICE_PATH_PROTOCOL *OwnPath = Stored->FilePath;
    Stored->FilePath = PresencePath;
    if (PresencePath == NULL || !IsOptionDevicePresent(Stored)) {
      Found = *EnumCount;
    }
    Stored->FilePath = OwnPath;
    FreePool(PresencePath);
  }
  if (Found == *EnumCount) {
    FreePool(Path);
    return FALSE;
  }

  INTN Displaced = FindLoadOption(&Enum[Found], Nv, NvCount, FALSE);
  BDS_LOAD_OPTION Reloaded{};
  BOOLEAN ReloadFailed = EFI_ERROR(LoadBootOptionByNumber(Number, &Reloaded)) ? TRUE : FALSE;
  if (Displaced < 0) {
    if (!ReloadFailed && (Reloaded.GroupFlags & BOOT_OPTION_MERGED) != 0 && IsSataPortMultiplierPath(Path)) {
      RemoveEnumRecord(Enum, EnumCount, Found);
    }
  } else if (ReloadFailed) {
    RemoveEnumRecord(Enum, EnumCount, Found);
  } else {
    const BDS_LOAD_OPTION *Other = &Nv[Displaced];
    UINTN OtherNumber = Other->OptionNumber;
    // The displaced option is parked before anything of it is deleted or
    // overwritten; when that copy cannot be written nothing is merged, and
    // both options stay as they are.
    const BOOLEAN GroupKeepsNumber = IsGroupMember(Other);
    if (EFI_ERROR(ParkBootOption(OtherNumber, GroupKeepsNumber ? OtherNumber : Number))) {
      FreeLoadOption(&Reloaded);
      FreePool(Path);
      return TRUE;
    }
    if (GroupKeepsNumber) {
      // The group keeps its number: the short-form option moves onto it and
      // the group option waits under its own number.
      Reloaded.GroupFlags = Other->GroupFlags;
      RemoveFromBootOrder(Removals, Number);
      DeleteBootOption(Number);
      Reloaded.OptionNumber = OtherNumber;
    } else {
      RemoveFromBootOrder(Removals, OtherNumber);
      DeleteBootOption(OtherNumber);
      Reloaded.OptionNumber = Number;
    }
    RemoveEnumRecord(Enum, EnumCount, Found);
    Reloaded.GroupFlags |= BOOT_OPTION_MERGED;
    // A failed write is reported as a status code; the displaced option is
    // safe in its parked copy.
    (VOID) LoadOptionToVariable(&Reloaded);
  }
  FreeLoadOption(&Reloaded);
  FreePool(Path);
  return TRUE;
}

VOID RefreshBootOptionsFrom(BDS_LOAD_OPTION *Enum, UINTN *EnumCount) {
  if (EnumCount == NULL || (Enum == NULL && *EnumCount != 0)) {
    return;
  }
  // A refresh that cannot see the whole picture is put off to the next one:
  // a record without its mark matches no stored option, and an option missing
  // from the stored array looks like a device without one, so either would
  // take a valid option out of BootOrder or add a second one for its device.
  for (UINTN Index = 0; Index < *EnumCount; Index++) {
    if (EFI_ERROR(MarkAutoCreated(&Enum[Index]))) {
      return;
    }
  }
  LOAD_OPTION_PATH_INDEX EnumIndex{};
  LOAD_OPTION_PATH_INDEX NvIndex{};
  CleanStaleGroupOptions(Enum, *EnumCount, &EnumIndex);

  UINTN NvCount = 0;
  BOOLEAN Complete = TRUE;
  BDS_LOAD_OPTION *Nv = GetLoadOptionsChecked(&NvCount, LoadOptionTypeBoot, FALSE, &Complete);
  if (!Complete) {
    FreeLoadOptionPathIndex(&EnumIndex);
    (VOID) FreeLoadOptions(Nv, NvCount);  // EFI_NOT_FOUND only for an array that was never built
    return;
  }

  // Stale options leave the order; their Boot#### stays. What leaves BootOrder
  // in this walk, stale options and the numbers merges give up, goes in one
  // write once the walk is over: nothing in the walk reads BootOrder. A
  // variable deleted before its number's removal is written costs nothing if
  // the boot stops in between: the next refresh finds the option stale
  // again, or the next array build finds its Boot#### gone. An option can
  // lose its number twice (a merge, then found stale).
  ORDER_REMOVAL_BATCH Removals;
  BeginOrderRemovals(&Removals, BootOrderName, 2 * NvCount);
  for (UINTN Index = 0; Index < NvCount; Index++) {
    BDS_LOAD_OPTION *Stored = &Nv[Index];
    if (Stored->FilePath == NULL || IsPlatformPreservedOption(Stored)) {
      continue;
    }
    if (HasUsbNode(Stored->FilePath) && !IsGroupMember(Stored)) {
      if (FindOption(&EnumIndex, Stored, Enum, *EnumCount, FALSE) < 0) {
        (VOID) QueueOrderRemoval(&Removals, Stored->OptionNumber);
      }
      continue;
    }
    if (IsBbsBootOption(Stored) || (!IsHardDriveShortForm(Stored->FilePath) && !IsAutoCreatedOption(Stored))) {
      continue;
    }
    BOOLEAN Reconciled = ReconcileStoredOption(Nv, NvCount, Index, Enum, EnumCount, &EnumIndex, &Removals);
    if (Reconciled && *EnumCount != 0) {
      continue;
    }
    if (FindOption(&EnumIndex, Stored, Enum, *EnumCount, TRUE) < 0 && !IsGroupMember(Stored)) {
      (VOID) QueueOrderRemoval(&Removals, Stored->OptionNumber);
      DeleteParkedCopy(Stored->OptionNumber);
    }
  }
  // Best effort: numbers left listed are removed by the next refresh. Adding
  // new devices below reads BootOrder, so the removals are written first.
  (VOID) FinishOrderRemovals(&Removals);

  // Group members are compared as plain active options from here on.
  for (UINTN Index = 0; Index < NvCount; Index++) {
    if (IsGroupMember(&Nv[Index])) {
      Nv[Index].Attributes = LOAD_OPTION_ACTIVE;
    }
  }

  // A group option follows its device's new description. From here on the
  // stored options change only in their descriptions, which the index of
  // their paths does not look at.
  const LOAD_OPTION_PATH_INDEX *StoredPaths = CurrentIndex(&NvIndex, Nv, NvCount);
  for (UINTN Device = 0; Device < *EnumCount; Device++) {
    const BDS_LOAD_OPTION *Record = &Enum[Device];
    UINTN Index = StoredPaths != NULL ? FindSamePathInIndex(StoredPaths, Record->FilePath, 0) : 0;
    for (; Index < NvCount;
         Index = StoredPaths != NULL ? FindSamePathInIndex(StoredPaths, Record->FilePath, Index + 1) : Index + 1) {
      BDS_LOAD_OPTION *Stored = &Nv[Index];
      if (Stored->FilePath == NULL || IsPlatformPreservedOption(Stored) || !IsGroupMember(Stored) ||
          (Stored->GroupFlags & BOOT_GROUP_SKIP) != 0 ||
          (Stored->GroupFlags & BOOT_DEVICE_CLASS_MASK) != (Record->GroupFlags & BOOT_DEVICE_CLASS_MASK) ||
          Stored->OptionType != Record->OptionType || Stored->Attributes != Record->Attributes ||
          Stored->Description == NULL || Record->Description == NULL ||
          StrCmp(Stored->Description, Record->Description) == 0 ||
          !IsSameDevicePath(Stored->FilePath, Record->FilePath) ||
          !IsSameBuffer(Stored->OptionalData, Stored->OptionalDataSize, Record->OptionalData,
                        Record->OptionalDataSize)) {
        continue;
      }
      CHAR16 *Description = AllocateCopyString(Record->Description);
      if (Description != NULL) {
        FreePool(Stored->Description);
        Stored->Description = Description;
        // A failed write is reported as a status code; the old description stays stored.
        (VOID) LoadOptionToVariable(Stored);
      }
      break;
    }
  }

  // New devices get options of their own, appended to BootOrder.
  UINTN MergedCount = 0;
  auto *Merged = static_cast<UINTN *>(AllocatePool((NvCount + 1) * sizeof(UINTN)));
  for (UINTN Index = 0; Index < NvCount && Merged != NULL; Index++) {
    if ((Nv[Index].GroupFlags & BOOT_OPTION_MERGED) != 0) {
      Merged[MergedCount++] = Index;
    }
  }
  // Without room for that list no device can be checked against the merged
  // options: none is added this time, and the next refresh tries again.
  for (UINTN Device = 0; Device < *EnumCount && Merged != NULL; Device++) {
    BDS_LOAD_OPTION *Record = &Enum[Device];
    if (IsDeviceCoveredByMergedOption(Record, Nv, Merged, MergedCount)) {
      continue;
    }
    if (FindOption(&NvIndex, Record, Nv, NvCount, TRUE) < 0) {
      // A device whose option cannot be stored gets one at the next refresh.
      (VOID) AddLoadOptionVariable(Record);
    }
  }
  FreePool(Merged);
  FreeLoadOptionPathIndex(&EnumIndex);
  FreeLoadOptionPathIndex(&NvIndex);
  (VOID) FreeLoadOptions(Nv, NvCount);  // EFI_NOT_FOUND only for an array that was never built
}

VOID RefreshBootOptions(VOID) {
  VOID *Interface = NULL;
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(&BootRefreshEnableProtocolGuid, NULL, &Interface))) {
    return;
  }
  UINTN Count = 0;
  BOOLEAN Complete = FALSE;
  BDS_LOAD_OPTION *Enum = EnumerateBootOptionsChecked(&Count, &Complete);
  // A device missing from a short enumeration would look gone: its
  // auto-created option would leave BootOrder and come back at the end.
  if (Complete) {
    RefreshBootOptionsFrom(Enum, &Count);
  }
  (VOID) FreeLoadOptions(Enum, Count);  // EFI_NOT_FOUND only for an array that was never built
}
