/*
 * Puts one TPM 2.0 physical-presence request to the user and returns the answer. A constant table
 * pairs request codes with rows of string ids, and UserConfirmTpm2 turns the matching row, or the
 * enabling notice, into pool strings through AppendScreenLines. The platform policy then decides
 * whether the screen is shown, the request is accepted unseen, or the warning box takes its place.
 * Accepted starts as FALSE, so a path that neither shows the screen nor applies auto-accept ends
 * in a rejection.
 */
#include "driver/security/Tpm2Confirmation.h"

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/security/TpmConfirmationPolicy.h"
#include "driver/security/TpmConfirmationScreen.h"
#include "driver/security/TpmWarning.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

// Ids of the TPM 2.0 string list; the operation names are ids 2..5.
static constexpr EFI_STRING_ID TurnOffId = 6;
static constexpr EFI_STRING_ID TitleId = 7;
static constexpr EFI_STRING_ID ChangeRequestedId = 8;
static constexpr EFI_STRING_ID ThisTpmId = 9;
static constexpr EFI_STRING_ID NoConfirmationId = 10;
static constexpr EFI_STRING_ID NoConfirmationFutureId = 11;
static constexpr EFI_STRING_ID SecurityWarningId = 12;  // 12..13
static constexpr EFI_STRING_ID ClearWarningId = 14;     // 14..15
static constexpr EFI_STRING_ID NoClearNoteId = 16;      // 16..17
static constexpr EFI_STRING_ID AcceptKeyId = 18;
static constexpr EFI_STRING_ID RejectKeyId = 19;
static constexpr EFI_STRING_ID BlankId = 20;
static constexpr EFI_STRING_ID NoticeFirstId = 21;  // 21..27
static constexpr EFI_STRING_ID NoticeRejectId = 28;
static constexpr UINTN NoticeLines = 7;

static constexpr UINT8 EnableRequest = 6;
static constexpr UINT8 PendingModeRequest = 12;

// Name id 0 marks a plain line: AppendScreenLines formats an operation name only when NameId is
// nonzero.
static constexpr TPM_SCREEN_LINE Text(EFI_STRING_ID Id) { return {0, Id}; }
static constexpr TPM_SCREEN_LINE Operation(EFI_STRING_ID NameId) { return {NameId, ChangeRequestedId}; }

// LineCount is the number of lines appended, so it must match the filled part of Lines. The row
// for code 18 already uses all eight entries; a longer screen needs a larger array.
struct TPM2_SCREEN {
  UINT8 Code;
  UINT8 LineCount;
  TPM_SCREEN_LINE Lines[8];
};

// Codes 5, 14, 21 and 22 share this body. Their rows copy it element by element, so a line added
// here must be added to those rows too.
static constexpr TPM_SCREEN_LINE ClearBody[] = {Operation(4), Text(ThisTpmId), Text(BlankId), Text(ClearWarningId),
                                                Text(ClearWarningId + 1)};

static constexpr TPM2_SCREEN Screens[] = {
    {2, 5, {Operation(3), Text(ThisTpmId), Text(BlankId), Text(SecurityWarningId), Text(SecurityWarningId + 1)}},
    {5, 5, {ClearBody[0], ClearBody[1], ClearBody[2], ClearBody[3], ClearBody[4]}},
    {6, 2, {Operation(2), Text(ThisTpmId)}},
    {7,
     7,
     {Operation(5), Text(ThisTpmId), Text(BlankId), Text(TurnOffId), Text(BlankId), Text(SecurityWarningId),
      Text(SecurityWarningId + 1)}},
    {14, 5, {ClearBody[0], ClearBody[1], ClearBody[2], ClearBody[3], ClearBody[4]}},
    {18,
     8,
     {{4, NoConfirmationId},
      Text(NoConfirmationFutureId),
      Text(BlankId),
      Text(NoClearNoteId),
      Text(NoClearNoteId + 1),
      Text(BlankId),
      Text(ClearWarningId),
      Text(ClearWarningId + 1)}},
    {21, 5, {ClearBody[0], ClearBody[1], ClearBody[2], ClearBody[3], ClearBody[4]}},
    {22, 5, {ClearBody[0], ClearBody[1], ClearBody[2], ClearBody[3], ClearBody[4]}},
};

// Code 18 is not listed although its screen carries the clearing warning, so it is still put to
// the user where state changes are not allowed.
static BOOLEAN IsRefusedUnlessAllowed(UINT8 Code) {
  return Code == 2 || Code == 5 || Code == 7 || Code == 14 || Code == 21 || Code == 22 ? TRUE : FALSE;
}

// The newest registration of the TPM 2.0 string list.
static EFI_HII_HANDLE gTcg2PpStringsHandle = NULL;

BOOLEAN UserConfirmTpm2(UINT8 Code, BOOLEAN TpmEnableNotice) {
  gTcg2PpStringsHandle =
      RegisterStringPackages(&Tcg2PpStringsGuid, gImageHandle, Tcg2PpStrings, static_cast<const UINT8 *>(NULL));
  BOOLEAN ShowKeys = !IsTpmPolicyAutoAccept();
  QX_CONFIRMATION_DIALOG_PROTOCOL *Dialog =
      static_cast<QX_CONFIRMATION_DIALOG_PROTOCOL *>(LocateOptionalProtocol(&gConfirmationDialogProtocolGuid));
  if (Dialog == NULL) {
    return FALSE;
  }
  CHAR16 **Lines = AllocateScreenLines();
  if (Lines == NULL) {
    return FALSE;
  }
  const BOOLEAN Refuse = !IsTpmStateChangeAllowed();
  const BOOLEAN AcceptOnly = IsTpmPolicyAcceptOnly();
  // The notice branch is tested first and does not look at ShowKeys, so the notice appears even
  // under the auto-accept policy.
  const BOOLEAN Notice = TpmEnableNotice && Code == EnableRequest;
  EFI_HII_HANDLE Strings = gTcg2PpStringsHandle;
  UINTN Count = 0;
  BOOLEAN Accepted = FALSE;
  BOOLEAN Show = FALSE;

  const TPM2_SCREEN *Screen = NULL;
  for (const TPM2_SCREEN &Candidate : Screens) {
    if (Candidate.Code == Code) {
      Screen = &Candidate;
    }
  }
  if (Notice) {
    TPM_SCREEN_LINE NoticeBody[NoticeLines + 1];
    for (UINTN Index = 0; Index < NoticeLines; ++Index) {
      NoticeBody[Index] = Text(static_cast<EFI_STRING_ID>(NoticeFirstId + Index));
    }
    NoticeBody[NoticeLines] = Text(NoticeRejectId);
    // Accept-only passes 7 of the 8 lines, which drops the NoticeRejectId line at the end.
    AppendScreenLines(Lines, &Count, Strings, NoticeBody, AcceptOnly ? NoticeLines : NoticeLines + 1);
    Show = TRUE;
  } else if (Code == PendingModeRequest) {
    if (Refuse) {
      ShowTpmWarning();
    }
  } else if (Screen != NULL) {
    AppendScreenLines(Lines, &Count, Strings, Screen->Lines, Screen->LineCount);
    // Refusal is tested before auto-accept: code 5 on a platform that disallows state changes is
    // rejected even when TpmPolicy is 2.
    if (IsRefusedUnlessAllowed(Code) && Refuse) {
      ShowTpmWarning();
    } else if (!ShowKeys) {
      Accepted = TRUE;
    } else {
      const TPM_SCREEN_LINE Keys[] = {Text(BlankId), Text(BlankId), Text(AcceptKeyId), Text(RejectKeyId)};
      // Three entries leave out RejectKeyId, in step with the single key ShowTpmConfirmation
      // offers under accept-only.
      AppendScreenLines(Lines, &Count, Strings, Keys, AcceptOnly ? 3 : 4);
      Show = TRUE;
    }
  }
  if (Show) {
    CHAR16 *Title = GetLocalisedString(Strings, TitleId, NULL);
    Accepted = ShowTpmConfirmation(Dialog, Title, Lines, Count, Notice, AcceptOnly);
    if (Title != NULL) {
      FreePool(Title);
    }
  }
  // Lines may have been built without being shown (refused or auto-accepted), so they are freed
  // here on each path after the allocation.
  FreeScreenLines(Lines);
  return Accepted;
}
