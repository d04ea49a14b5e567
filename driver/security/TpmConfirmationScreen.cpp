/*
 * Builds the text lines of a TPM confirmation screen and shows it through the dialog protocol.
 * Callers allocate a fixed array of line pointers, append lines to it with a running count, show
 * the screen, and free array and strings together.
 */
#include "driver/security/TpmConfirmationScreen.h"

#include "driver/firmware/StatusReport.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/HiiStrings.h"

static constexpr UINTN OperationLineBufferSize = 4096;
static constexpr UINT16 ScanF1 = 0x000B;
static constexpr UINT16 ScanF2 = 0x000C;

// The caller owns the result. The buffer is zeroed, so a missing format string gives an empty
// line; NULL comes back only when the buffer cannot be allocated.
CHAR16 *FormatOperationLine(EFI_HII_HANDLE Strings, EFI_STRING_ID NameId, EFI_STRING_ID FormatId) {
  CHAR16 *Name = GetLocalisedString(Strings, NameId, NULL);
  CHAR16 *Format = GetLocalisedString(Strings, FormatId, NULL);
  CHAR16 *Line = static_cast<CHAR16 *>(AllocateZeroPool(OperationLineBufferSize));
  if (Line != NULL && Format != NULL) {
    FormatString(Line, OperationLineBufferSize, Format, Name);
  }
  if (Name != NULL) {
    FreePool(Name);
  }
  if (Format != NULL) {
    FreePool(Format);
  }
  return Line;
}

CHAR16 **AllocateScreenLines(VOID) {
  return static_cast<CHAR16 **>(AllocateZeroPool(TpmScreenLineSlots * sizeof(CHAR16 *)));
}

// Appends after the lines already counted in *Count, so calls can be chained. Lines beyond
// TpmScreenLineSlots are dropped silently, and a string that cannot be fetched may still use up a
// slot.
VOID AppendScreenLines(CHAR16 **Lines, UINTN *Count, EFI_HII_HANDLE Strings, const TPM_SCREEN_LINE *Body,
                       UINTN BodyCount) {
  for (UINTN Index = 0; Index < BodyCount && *Count < TpmScreenLineSlots; ++Index) {
    const TPM_SCREEN_LINE &Line = Body[Index];
    Lines[(*Count)++] = Line.NameId != 0 ? FormatOperationLine(Strings, Line.NameId, Line.TextId)
                                         : GetLocalisedString(Strings, Line.TextId, NULL);
  }
}

VOID FreeScreenLines(CHAR16 **Lines) {
  if (Lines == NULL) {
    return;
  }
  // All slots are scanned, not just the counted ones; this relies on AllocateScreenLines zeroing
  // the array.
  for (UINTN Index = 0; Index < TpmScreenLineSlots; ++Index) {
    if (Lines[Index] != NULL) {
      FreePool(Lines[Index]);
    }
  }
  FreePool(Lines);
}

BOOLEAN ShowTpmConfirmation(QX_CONFIRMATION_DIALOG_PROTOCOL *Dialog, CHAR16 *Title, CHAR16 **Lines, UINTN Count,
                            BOOLEAN EnableNotice, BOOLEAN AcceptOnly) {
  EFI_INPUT_KEY Keys[2];
  if (EnableNotice) {
    Keys[0] = {0, u'+'};
    Keys[1] = {0, u'-'};
  } else {
    Keys[0] = {ScanF1, 0};
    Keys[1] = {ScanF2, 0};
  }
  // Preset to the reject key, so a dialog that returns without storing a choice counts as a
  // rejection.
  UINTN Selected = 1;
  BeginDialog(&BdsDriverGuid);
  // Under accept-only just Keys[0] is passed, which leaves the user no reject key.
  EFI_STATUS Status = Dialog->ShowConfirmation(Title, Lines, Count, Keys, AcceptOnly ? 1 : 2, FALSE, 0, &Selected);
  EndDialog(&BdsDriverGuid);
  return !EFI_ERROR(Status) && Selected == 0 ? TRUE : FALSE;
}
