/*
 * Gathers the texts of a number prompt, runs it between BeginDialog and EndDialog, and turns its
 * status into a yes or no. The strings and the line array belong to this routine, which releases
 * them once the prompt has returned.
 */
#include "driver/security/NumberAuthorisation.h"

#include <qx/DialogServices.h>

#include "driver/firmware/StatusReport.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/ui/DialogLines.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/ManufacturingMode.h"

// The number of digits the prompt shows and expects.
static constexpr UINTN AuthorisationDigits = 4;

BOOLEAN RequestNumberAuthorisation(BOOLEAN SkipInManufacturingMode, const EFI_GUID *ListGuid, EFI_STRING_ID TitleId,
                                   EFI_STRING_ID PromptId, UINT64 Reserved1, BOOLEAN Reserved2, UINTN LineCount, ...) {
  if (LineCount == 0 || ListGuid == NULL) {
    return FALSE;
  }
  // The argument check comes first, so a call without lines or list is refused even in
  // manufacturing program mode.
  if (SkipInManufacturingMode && IsManufacturingProgramMode()) {
    return TRUE;
  }
  auto *Prompt = static_cast<QX_SECURE_BOOT_PROMPT_PROTOCOL *>(LocateOptionalProtocol(&gSecureBootPromptProtocolGuid));
  if (Prompt == NULL) {
    return FALSE;
  }
  // One entry more than the lines, so a NULL always ends the array.
  auto *Lines = static_cast<CHAR16 **>(AllocateZeroPool((LineCount + 1) * sizeof(CHAR16 *)));
  if (Lines == NULL) {
    return FALSE;
  }
  CHAR16 *Title = GetListStringOrEnglish(ListGuid, TitleId);
  CHAR16 *PromptText = GetListStringOrEnglish(ListGuid, PromptId);

  __builtin_va_list LineIds;
  __builtin_va_start(LineIds, LineCount);
  UINTN Count = 0;
  // Each id is read as a full UINTN, so callers must cast: a bare EFI_STRING_ID would be passed as
  // an int. Count advances only for lines that were added, so it may end below LineCount.
  for (UINTN Index = 0; Index < LineCount; Index++) {
    // A line that cannot be fetched is left out; the next id is tried.
    (VOID) AppendListLine(Lines, &Count, static_cast<EFI_STRING_ID>(__builtin_va_arg(LineIds, UINTN)), LineCount,
                          ListGuid);
  }
  __builtin_va_end(LineIds);

  BeginDialog(&BdsDriverGuid);
  EFI_STATUS Status =
      Prompt->RequestNumber(Title, Lines, Count, PromptText, AuthorisationDigits, TRUE, 0, Reserved1, Reserved2, TRUE);
  EndDialog(&BdsDriverGuid);

  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool(Lines[Index]);
  }
  FreePool(Lines);
  FreePool(Title);
  FreePool(PromptText);
  // Compares with EFI_SUCCESS rather than using EFI_ERROR, so a warning status also counts as a
  // refusal.
  return Status == EFI_SUCCESS;
}
