/*
 * Answers yes-or-no questions from firmware variables and the SMBIOS tables, turning missing or
 * malformed data into FALSE. Two of the answers are read afresh at each call; the wake-up query
 * keeps a pointer to the SMBIOS record until ResetPlatformQueryCache drops it.
 */
#include "driver/platform/PlatformQueries.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr UINTN WakeUpTypeOffset = 0x18;
static constexpr UINTN FactoryTagPairs = 123;

static const EFI_SMBIOS_TABLE_HEADER *gSystemInformation = NULL;

BOOLEAN IsSmcInProgress(VOID) {
  UINT8 Byte = 0;
  // Size goes in as the room available, so a larger variable fails with a buffer-too-small error
  // and never overruns Byte.
  UINTN Size = SmcInProgressSize;
  if (gRT == NULL) {
    return FALSE;
  }
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(SmcInProgressName),
                                       const_cast<EFI_GUID *>(&PlatformSettingsVariableGuid), NULL, &Size, &Byte);
  return !EFI_ERROR(Status) && Byte != 0;
}

BOOLEAN IsLanRemoteWake(VOID) {
  EFI_SMBIOS_PROTOCOL *Smbios = gFirmwareContext.Smbios;
  if (gSystemInformation == NULL && Smbios != NULL) {
    // This handle value makes GetNext start from the first record.
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TYPE Type = SMBIOS_TYPE_SYSTEM_INFORMATION;
    EFI_SMBIOS_TABLE_HEADER *Record = NULL;
    if (!EFI_ERROR(Smbios->GetNext(Smbios, &Handle, &Type, &Record, NULL))) {
      gSystemInformation = Record;
    }
  }
  // The record's Length is all the producer vouches for.
  if (gSystemInformation == NULL || gSystemInformation->Length <= WakeUpTypeOffset) {
    return FALSE;
  }
  return reinterpret_cast<const UINT8 *>(gSystemInformation)[WakeUpTypeOffset] == SystemWakeupTypeLanRemote;
}

BOOLEAN HasFactoryTag(VOID) {
  VOID *Value = NULL;
  if (EFI_ERROR(ReadPlatformVariable(FactoryConfigName, &FactoryConfigVariableGuid, FactoryConfigSize, &Value, NULL))) {
    return FALSE;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Value);
  BOOLEAN Found = FALSE;
  if (ReadUnaligned16(Bytes) != 0 && ReadUnaligned16(Bytes + 2) != 0) {
    for (UINTN Pair = 0; Pair < FactoryTagPairs && !Found; Pair++) {
      // Pairs start at even elements only, so "cq" at elements 1-2 is not found. The last pair,
      // 122, reads bytes 488 to 491, inside the 500 that were read.
      Found = ReadUnaligned16(Bytes + Pair * 4) == u'c' && ReadUnaligned16(Bytes + Pair * 4 + 2) == u'q';
    }
  }
  FreePool(Value);
  return Found;
}

VOID ResetPlatformQueryCache(VOID) { gSystemInformation = NULL; }
