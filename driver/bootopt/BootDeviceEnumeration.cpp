#include "driver/bootopt/BootDeviceEnumeration.h"

#include <qx/BootDeviceServices.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "driver/bootopt/BootDescription.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/lib/SafeMath.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr UINTN LoadFileDescriptionSize = 200;
static constexpr UINT8 LoadFileOptionsEnabled = 1;

typedef CHAR16 *(*DESCRIPTION_BUILDER)(EFI_HANDLE Handle);

static const DESCRIPTION_BUILDER BlockDeviceBuilders[] = {GetUsbDescription, GetDiskInfoDescription, GetNvmeDescription,
                                                          GetPlatformDescription, GetMiscDescription};

struct ENUMERATION {
  BDS_LOAD_OPTION *Options;
  UINTN Count;
  UINTN Capacity;  // records the Options buffer has room for
  BOOT_DEVICE_FILTER_PROTOCOL *Filter;
  BOOLEAN Allowed;  // set once per enumeration, as the filter expects
  BOOLEAN Complete;  // FALSE once a device was left out for want of memory
  CONTROLLER_DRIVER_MEMO NvmeDriver;
};

static BOOLEAN IsAllowed(ENUMERATION *Enumeration, EFI_HANDLE Handle) {
  if (Enumeration->Filter == NULL) {
    return TRUE;
  }
  EFI_STATUS Status = Enumeration->Filter->IsAllowed(DevicePathFromHandle(Handle), &Enumeration->Allowed);
  return EFI_ERROR(Status) || Enumeration->Allowed;
}

// Appends a record for Handle; FALSE when memory ran out (the records so far
// stay).
static BOOLEAN AddOption(ENUMERATION *Enumeration, EFI_HANDLE Handle, const CHAR16 *Description, UINT32 GroupFlags) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
  if (Path == NULL) {
    return TRUE;
  }
  if (Enumeration->Count == Enumeration->Capacity) {
    // Doubling keeps the copies of a long enumeration linear in its length.
    UINTN Capacity = Enumeration->Capacity == 0 ? 8 : Enumeration->Capacity * 2;
    UINTN NewSize = 0;
    if (!SafeMultUintn(Capacity, sizeof(BDS_LOAD_OPTION), &NewSize)) {
      return FALSE;
    }
    auto *Grown = static_cast<BDS_LOAD_OPTION *>(
        ReallocatePool(Enumeration->Capacity * sizeof(BDS_LOAD_OPTION), NewSize, Enumeration->Options));
    if (Grown == NULL) {
      return FALSE;
    }
    Enumeration->Options = Grown;
    Enumeration->Capacity = Capacity;
  }
  BDS_LOAD_OPTION *Grown = Enumeration->Options;
  UINT8 Trailer[LoadOptionTrailerSize];
  WriteUnaligned32(Trailer, GroupFlags);
  WriteUnaligned32(Trailer + 4, LoadOptionTrailerTag);
  BDS_LOAD_OPTION *Option = &Grown[Enumeration->Count];
  if (EFI_ERROR(InitializeLoadOption(Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                     Description, Path, NULL, 0, Trailer))) {
    ZeroMem(Option, sizeof(*Option));
    return FALSE;
  }
  Enumeration->Count++;
  return TRUE;
}

// The handles carrying Protocol. A search that fails other than by finding
// none leaves the enumeration incomplete: its devices may well be there.
static EFI_HANDLE *HandlesWith(ENUMERATION *Enumeration, const EFI_GUID *Protocol, UINTN *Count) {
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, Protocol, NULL, Count, &Handles);
  if (EFI_ERROR(Status)) {
    if (Status != EFI_NOT_FOUND) {
      Enumeration->Complete = FALSE;
    }
    *Count = 0;
    return NULL;
  }
  return Handles;
}

// Builds and appends the record of one block device. FALSE when memory ran
// out.
static BOOLEAN AddBlockDevice(ENUMERATION *Enumeration, EFI_HANDLE Handle, BOOLEAN Removable) {
  CHAR16 *Description = NULL;
  for (DESCRIPTION_BUILDER Builder : BlockDeviceBuilders) {
    Description = Builder == GetNvmeDescription ? GetNvmeDescriptionWithMemo(Handle, &Enumeration->NvmeDriver)
                                                : Builder(Handle);
    if (Description != NULL) {
      break;
    }
  }
  if (Description == NULL) {
    // The last builder names every device; it fails only for want of memory.
    Enumeration->Complete = FALSE;
    return TRUE;
  }
  BOOLEAN Added = TRUE;
  if (IsAllowed(Enumeration, Handle)) {
    Added =
        AddOption(Enumeration, Handle, Description, Removable ? BOOT_DEVICE_CLASS_REMOVABLE : BOOT_DEVICE_CLASS_FIXED);
  }
  FreePool(Description);
  return Added;
}

// The removable pass, then the fixed pass. Each handle's Block I/O is read
// once, in the first pass, which packs the fixed devices at the front of
// Handles (in their order) for the second: a second look at every handle's
// media would cost as much again, and on a machine with many disks that data
// is no longer in the cache. FALSE when memory ran out.
static BOOLEAN AddBlockDevices(ENUMERATION *Enumeration, EFI_HANDLE *Handles, UINTN Count) {
  UINTN FixedCount = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
        BlockIo == NULL || BlockIo->Media == NULL || BlockIo->Media->LogicalPartition) {
      continue;
    }
    if (!BlockIo->Media->RemovableMedia) {
      Handles[FixedCount++] = Handles[Index];
    } else if (!AddBlockDevice(Enumeration, Handles[Index], TRUE)) {
      return FALSE;
    }
  }
  for (UINTN Index = 0; Index < FixedCount; Index++) {
    if (!AddBlockDevice(Enumeration, Handles[Index], FALSE)) {
      return FALSE;
    }
  }
  return TRUE;
}

static BOOLEAN LoadFileOptionsEnabledByPlatform() {
  // An absent or empty variable reads as 0: off.
  UINT8 Switch = 0;
  ReadPlatformVariableByte(QxBootOptionsName, &PlatformSettingsVariableGuid, PlatformVariableAnySize, 0, &Switch);
  return Switch == LoadFileOptionsEnabled ? TRUE : FALSE;
}

BDS_LOAD_OPTION *EnumerateBootOptionsChecked(UINTN *Count, BOOLEAN *Complete) {
  if (Complete != NULL) {
    *Complete = FALSE;
  }
  if (Count == NULL) {
    return NULL;
  }
  *Count = 0;
  ENUMERATION Enumeration = {};
  Enumeration.Allowed = TRUE;
  Enumeration.Complete = TRUE;
  if (EFI_ERROR(
          gBS->LocateProtocol(&BootDeviceFilterProtocolGuid, NULL, reinterpret_cast<VOID **>(&Enumeration.Filter)))) {
    Enumeration.Filter = NULL;
  }

  UINTN BlockCount = 0;
  EFI_HANDLE *BlockHandles = HandlesWith(&Enumeration, &gEfiBlockIoProtocolGuid, &BlockCount);
  BOOLEAN Room = AddBlockDevices(&Enumeration, BlockHandles, BlockCount);
  FreePool(BlockHandles);

  if (Room) {
    UINTN FileSystemCount = 0;
    EFI_HANDLE *FileSystems = HandlesWith(&Enumeration, &gEfiSimpleFileSystemProtocolGuid, &FileSystemCount);
    for (UINTN Index = 0; Index < FileSystemCount && Room; Index++) {
      if (!HandleHasProtocol(FileSystems[Index], &gEfiBlockIoProtocolGuid) &&
          IsAllowed(&Enumeration, FileSystems[Index])) {
        Room = AddOption(&Enumeration, FileSystems[Index], NonBlockBootDeviceDescription, 0);
      }
    }
    FreePool(FileSystems);
  }

  if (Room && LoadFileOptionsEnabledByPlatform()) {
    UINTN LoadFileCount = 0;
    EFI_HANDLE *LoadFiles = HandlesWith(&Enumeration, &gEfiLoadFileProtocolGuid, &LoadFileCount);
    for (UINTN Index = 0; Index < LoadFileCount && Room; Index++) {
      if (!IsAllowed(&Enumeration, LoadFiles[Index])) {
        continue;
      }
      CHAR16 *Kind = GetMiscDescription(LoadFiles[Index]);
      if (Kind == NULL) {
        Enumeration.Complete = FALSE;  // it names every device but for want of memory
        continue;
      }
      const CHAR16 *ControllerName = GetLoadFileControllerName(LoadFiles[Index]);
      CHAR16 Description[LoadFileDescriptionSize / sizeof(CHAR16)];
      if (ControllerName != NULL) {
        FormatString(Description, sizeof(Description), u"%s - %s", Kind, ControllerName);
      } else {
        FormatString(Description, sizeof(Description), u"%s", Kind);
      }
      FreePool(Kind);
      Room = AddOption(&Enumeration, LoadFiles[Index], Description, 0);
    }
    FreePool(LoadFiles);
  }

  if (Enumeration.Count == 0 && Enumeration.Options != NULL) {
    FreePool(Enumeration.Options);
    Enumeration.Options = NULL;
  }
  if (Complete != NULL) {
    *Complete = Room && Enumeration.Complete;
  }
  *Count = Enumeration.Count;
  return Enumeration.Options;
}

BDS_LOAD_OPTION *EnumerateBootOptions(UINTN *Count) { return EnumerateBootOptionsChecked(Count, NULL); }
