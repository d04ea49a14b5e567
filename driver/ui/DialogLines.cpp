/*
 * Fills the arrays that a dialog shows, either plain text pointers or byte records that carry a
 * text pointer at a fixed offset. Each append function checks its arguments, then the room left,
 * and only then has a text fetched, so a refused call allocates nothing. Texts arrive from the
 * HiiStrings functions as new pool memory and are stored by pointer, so the entry owns them from
 * then on. The caller's count moves only on success, which means a failed append leaves no gap.
 * The two free functions walk the record arrays with the text offset of their record type.
 */
#include "driver/ui/DialogLines.h"

#include <qx/DialogServices.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/PoolMemory.h"
#include "driver/ui/HiiStrings.h"

static constexpr UINTN HandleLineCapacity = 2;

// Both line functions end here, after their own capacity checks. A NULL text leaves the array and
// the count as they were, so the next append uses the same slot.
BDS_NODISCARD static EFI_STATUS StoreLine(CHAR16 **Lines, UINTN *Count, CHAR16 *Text) {
  if (Text == NULL) {
    return EFI_NOT_FOUND;
  }
  Lines[*Count] = Text;
  (*Count)++;
  return EFI_SUCCESS;
}

EFI_STATUS AppendListLine(CHAR16 **Lines, UINTN *Count, EFI_STRING_ID StringId, UINTN Capacity,
                          const EFI_GUID *ListGuid) {
  if (Lines == NULL || Count == NULL || ListGuid == NULL || Capacity == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= Capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  return StoreLine(Lines, Count, GetListStringOrEnglish(ListGuid, StringId));
}

EFI_STATUS AppendHandleLine(CHAR16 **Lines, UINTN *Count, EFI_STRING_ID StringId, UINTN Unused,
                            EFI_HII_HANDLE HiiHandle) {
  if (Lines == NULL || Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= HandleLineCapacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  return StoreLine(Lines, Count, GetLocalisedStringOrEnglish(HiiHandle, StringId));
}

// The pointer is kept as 64 bits at a byte offset, which is 5 for message records, so it must be
// read without assuming alignment.
static CHAR16 *RecordText(const UINT8 *Record, UINTN TextOffset) {
  return reinterpret_cast<CHAR16 *>(static_cast<UINTN>(ReadUnaligned64(Record + TextOffset)));
}

// *Record = a new zero-filled record of RecordSize bytes holding the list's
// text at TextOffset, or NULL with EFI_OUT_OF_RESOURCES (no pool) or
// EFI_NOT_FOUND (no such text). The record comes first, so running out of
// pool never costs a lookup.
BDS_NODISCARD static EFI_STATUS NewTextRecord(UINTN RecordSize, UINTN TextOffset, const EFI_GUID *ListGuid,
                                              EFI_STRING_ID StringId, UINT8 **Record) {
  *Record = NULL;
  UINT8 *New = static_cast<UINT8 *>(AllocateZeroPool(RecordSize));
  if (New == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Text = GetListStringOrEnglish(ListGuid, StringId);
  if (Text == NULL) {
    // Nothing refers to the record yet, so it has to be freed here.
    FreePool(New);
    return EFI_NOT_FOUND;
  }
  WriteUnaligned64(New + TextOffset, reinterpret_cast<UINTN>(Text));
  *Record = New;
  return EFI_SUCCESS;
}

EFI_STATUS AppendMessageRecord(UINT8 **Records, UINTN *Count, EFI_STRING_ID StringId, UINTN Capacity,
                               const EFI_GUID *ListGuid) {
  if (Records == NULL || Count == NULL || ListGuid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= Capacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The slot at *Count is handed over directly; a failure leaves it NULL and free for a later
  // append.
  EFI_STATUS Status = NewTextRecord(MessageLineRecordSize, MessageLineTextOffset, ListGuid, StringId, &Records[*Count]);
  if (!EFI_ERROR(Status)) {
    (*Count)++;
  }
  return Status;
}

static VOID FreeTextRecords(UINT8 **Records, UINTN Count, UINTN TextOffset) {
  if (Records == NULL) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Records[Index] != NULL) {
      // The text goes first because its only pointer is stored inside the record. Clearing the
      // entry afterwards makes a second pass skip it.
      FreePool(RecordText(Records[Index], TextOffset));
      FreePool(Records[Index]);
      Records[Index] = NULL;
    }
  }
}

VOID FreeMessageRecords(UINT8 **Records, UINTN Count) { FreeTextRecords(Records, Count, MessageLineTextOffset); }

VOID FreeButtonRecords(UINT8 **Buttons, UINTN Count) { FreeTextRecords(Buttons, Count, MessageButtonTextOffset); }

EFI_STATUS AppendButtonRecord(UINT8 **Buttons, UINTN *Count, EFI_STRING_ID StringId, const EFI_GUID *ListGuid) {
  if (Buttons == NULL || Count == NULL || ListGuid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = NewTextRecord(MessageButtonRecordSize, MessageButtonTextOffset, ListGuid, StringId, &Buttons[0]);
  if (!EFI_ERROR(Status)) {
    *Count = 1;
  }
  return Status;
}
