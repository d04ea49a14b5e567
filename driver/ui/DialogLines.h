// The line arrays, message records and button records handed to the
// platform's dialog services, filled with localised texts.
//
// Texts and records belong to the caller, which frees them after its dialog
// (FreePool for each line text, FreeMessageRecords and FreeButtonRecords for
// the records).
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Lines[*Count] = GetListStringOrEnglish(ListGuid, StringId), then *Count + 1.
//  - EFI_INVALID_PARAMETER: Lines, Count or ListGuid NULL, or Capacity 0;
//  - EFI_OUT_OF_RESOURCES: *Count >= Capacity; the array is not touched;
//  - EFI_NOT_FOUND: no such text; the entry stays NULL, *Count unchanged.
BDS_NODISCARD EFI_STATUS AppendListLine(CHAR16 **Lines, UINTN *Count, EFI_STRING_ID StringId, UINTN Capacity,
                                        const EFI_GUID *ListGuid);

// As AppendListLine with a capacity of 2 and the text of
// GetLocalisedStringOrEnglish(HiiHandle, StringId); Unused is ignored.
BDS_NODISCARD EFI_STATUS AppendHandleLine(CHAR16 **Lines, UINTN *Count, EFI_STRING_ID StringId, UINTN Unused,
                                          EFI_HII_HANDLE HiiHandle);

// Records[*Count] = a new zero-filled message line record whose text
// (offset 5) is GetListStringOrEnglish(ListGuid, StringId), then *Count + 1.
//  - EFI_INVALID_PARAMETER: Records, Count or ListGuid NULL;
//  - EFI_OUT_OF_RESOURCES: *Count >= Capacity, or no pool for the record;
//  - EFI_NOT_FOUND: no such text; the record is freed, the entry NULL.
BDS_NODISCARD EFI_STATUS AppendMessageRecord(UINT8 **Records, UINTN *Count, EFI_STRING_ID StringId, UINTN Capacity,
                                             const EFI_GUID *ListGuid);

// Frees the text and the record of each of the first Count entries that is
// not NULL, and sets the entry to NULL. A NULL array does nothing.
VOID FreeMessageRecords(UINT8 **Records, UINTN Count);

// Buttons[0] = a new zero-filled button record whose text (offset 0) is
// GetListStringOrEnglish(ListGuid, StringId); *Count becomes 1. One button
// only:
//  - EFI_INVALID_PARAMETER: Buttons, Count or ListGuid NULL;
//  - EFI_OUT_OF_RESOURCES: *Count is not 0, or no pool for the record;
//  - EFI_NOT_FOUND: no such text; the record is freed, the entry NULL.
BDS_NODISCARD EFI_STATUS AppendButtonRecord(UINT8 **Buttons, UINTN *Count, EFI_STRING_ID StringId,
                                            const EFI_GUID *ListGuid);

// FreeMessageRecords for button records.
VOID FreeButtonRecords(UINT8 **Buttons, UINTN Count);
