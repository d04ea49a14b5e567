#include "driver/boot/MemoryTypeFeedback.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/PlatformSettings.h"

static constexpr UINT32 MemoryTypeTerminator = 0x0F;  // EfiMaxMemoryType
static constexpr UINT32 BucketSizeLimit = 0xFF00;
static constexpr UINT32 MinimumBucketSize = 4;
static constexpr UINTN EntrySize = sizeof(EFI_MEMORY_TYPE_INFORMATION);
// The table is the DXE core's own; a search that finds no terminator within
// this many entries stops there.
static constexpr UINTN MaximumTableEntries = 64;

// The table entry of Type, or NULL.
static const UINT8 *FindTableEntry(const UINT8 *Table, UINT32 Type) {
  for (UINTN Index = 0; Index < MaximumTableEntries; Index++) {
    const UINT8 *Entry = Table + Index * EntrySize;
    UINT32 EntryType = ReadUnaligned32(Entry);
    if (EntryType == MemoryTypeTerminator) {
      return NULL;
    }
    if (EntryType == Type) {
      return Entry;
    }
  }
  return NULL;
}

UINT32 NextMemoryBucketSize(UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettings) {
  UINT32 Next = Previous;
  // The sums cannot overflow a page count the DXE core would accept, but the
  // values are outside data: compute them wide.
  UINT64 WithHalf = static_cast<UINT64>(Current) + Current / 2;
  UINT64 WithQuarter = static_cast<UINT64>(Current) + Current / 4;
  UINT32 Grown = WithQuarter > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT32>(WithQuarter);
  if (WithHalf < Previous) {
    if (DefaultSettings) {
      Next = Grown;
    }
  } else if (Current > Previous) {
    Next = Grown;
  }
  if (Next >= 1 && Next < MinimumBucketSize) {
    Next = MinimumBucketSize;
  }
  return Next;
}

VOID UpdateMemoryTypeInformation(VOID) {
  if (GetHobList() == NULL) {
    return;
  }
  // Read from the hand-off table only when the list starts with a whole one:
  // a list shorter than that has no boot mode to read.
  EFI_BOOT_MODE BootMode = GetBootModeHob();
  if (BootMode == BOOT_IN_RECOVERY_MODE) {
    return;
  }
  BOOLEAN DefaultSettings = BootMode == BOOT_WITH_DEFAULT_SETTINGS ? TRUE : FALSE;

  BOOLEAN VariableExisted = FALSE;
  if (!DefaultSettings) {
    UINTN Size = 0;
    VariableExisted = gRT->GetVariable(MemoryTypeInformationName, &gEfiMemoryTypeInformationGuid, NULL, &Size, NULL) ==
                              EFI_BUFFER_TOO_SMALL
                          ? TRUE
                          : FALSE;
  }

  VOID *Table = NULL;
  EFI_HOB_GUID_TYPE *Hob = GetFirstGuidHob(&gEfiMemoryTypeInformationGuid);
  if (Hob == NULL || EFI_ERROR(FindConfigurationTable(&gEfiMemoryTypeInformationGuid, &Table)) || Table == NULL) {
    return;
  }
  // GetFirstGuidHob hands out only HOBs that hold their whole GUID header.
  UINTN DataSize = Hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  UINT8 *Data = reinterpret_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE);

  BOOLEAN Changed = FALSE;
  for (UINTN Offset = 0; Offset + EntrySize <= DataSize; Offset += EntrySize) {
    UINT32 Type = ReadUnaligned32(Data + Offset);
    if (Type == MemoryTypeTerminator) {
      break;
    }
    const UINT8 *Used = FindTableEntry(static_cast<const UINT8 *>(Table), Type);
    if (Used == NULL) {
      continue;
    }
    UINT32 Previous = ReadUnaligned32(Data + Offset + sizeof(UINT32));
    UINT32 Next = NextMemoryBucketSize(Previous, ReadUnaligned32(Used + sizeof(UINT32)), DefaultSettings);
    if (Next != Previous && Next < BucketSizeLimit) {
      WriteUnaligned32(Data + Offset + sizeof(UINT32), Next);
      Changed = TRUE;
    }
  }

  if (!Changed && VariableExisted) {
    return;
  }
  EFI_STATUS Status = SetVariableAndReportOnError(MemoryTypeInformationName, &gEfiMemoryTypeInformationGuid,
                                                  MemoryTypeInformationAttributes, DataSize, Data);
  if (!EFI_ERROR(Status) && VariableExisted && IsPlatformResetAllowed()) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
}
