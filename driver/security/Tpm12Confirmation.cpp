/*
 * Decides whether a TPM 1.2 request is accepted, by policy or by asking at the keyboard. Screens
 * holds the request bodies as string ids; UserConfirmTpm12 looks one up, has the ids turned into
 * text lines, adds the key lines and passes the result to the confirmation dialog.
 * IsTpm12GuardedRequest marks the codes the platform may refuse outright, and that refusal is
 * weighed before auto-accept. The line array belongs to one call and is freed at its end.
 */
#include "driver/security/Tpm12Confirmation.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/security/TpmConfirmationPolicy.h"
#include "driver/security/TpmConfirmationScreen.h"
#include "driver/security/TpmWarning.h"

// Ids of the TPM 1.2 string list.
static constexpr EFI_STRING_ID FirmwareChangeId = 2;
static constexpr EFI_STRING_ID TakeOwnershipId = 20;
static constexpr EFI_STRING_ID TurnOffId = 21;
static constexpr EFI_STRING_ID TurnOnId = 22;
static constexpr EFI_STRING_ID ChangeRequestedId = 23;
static constexpr EFI_STRING_ID ThisTpmId = 24;
static constexpr EFI_STRING_ID NoConfirmationId = 25;
static constexpr EFI_STRING_ID NoConfirmationFutureId = 26;
static constexpr EFI_STRING_ID FirmwareWarningId = 27;  // 27..29
static constexpr EFI_STRING_ID SecurityWarningId = 30;  // 30..31
static constexpr EFI_STRING_ID ClearWarningId = 32;     // 32..33
static constexpr EFI_STRING_ID NoClearNoteId = 34;      // 34..35
static constexpr EFI_STRING_ID AcceptKeyId = 36;
static constexpr EFI_STRING_ID RejectKeyId = 37;
static constexpr EFI_STRING_ID BlankId = 38;
static constexpr EFI_STRING_ID NoticeFirstId = 39;  // 39..45
static constexpr EFI_STRING_ID NoticeRejectId = 46;
static constexpr UINTN NoticeLines = 7;

// A line without an operation name carries 0 in its first member.
static constexpr TPM_SCREEN_LINE Text(EFI_STRING_ID Id) { return {0, Id}; }
static constexpr TPM_SCREEN_LINE Operation(EFI_STRING_ID NameId) { return {NameId, ChangeRequestedId}; }

// LineCount must match the entries given in Lines, since it alone says how many are shown; the
// rest of the eight are zero. A longer body needs a larger array.
struct TPM12_SCREEN {
  UINT8 Code;
  UINT8 LineCount;
  TPM_SCREEN_LINE Lines[8];
};

// The body of each code that has screen text; the operation names are ids 3..19.
static constexpr TPM12_SCREEN Screens[] = {
    {1, 2, {Operation(3), Text(ThisTpmId)}},
    {2, 5, {Operation(4), Text(ThisTpmId), Text(BlankId), Text(SecurityWarningId), Text(SecurityWarningId + 1)}},
    {3, 2, {Operation(5), Text(ThisTpmId)}},
    {4, 5, {Operation(6), Text(ThisTpmId), Text(BlankId), Text(SecurityWarningId), Text(SecurityWarningId + 1)}},
    {5, 5, {Operation(7), Text(ThisTpmId), Text(BlankId), Text(ClearWarningId), Text(ClearWarningId + 1)}},
    {6, 4, {Operation(8), Text(ThisTpmId), Text(BlankId), Text(TurnOnId)}},
    {7,
     7,
     {Operation(9), Text(ThisTpmId), Text(BlankId), Text(TurnOffId), Text(BlankId), Text(SecurityWarningId),
      Text(SecurityWarningId + 1)}},
    {8, 2, {Operation(10), Text(ThisTpmId)}},
    {9, 2, {Operation(11), Text(ThisTpmId)}},
    {10, 4, {Operation(12), Text(ThisTpmId), Text(BlankId), Text(TurnOnId)}},
    {11,
     7,
     {Operation(13), Text(ThisTpmId), Text(BlankId), Text(TurnOffId), Text(BlankId), Text(SecurityWarningId),
      Text(SecurityWarningId + 1)}},
    {12,
     5,
     {{17, FirmwareChangeId},
      Text(BlankId),
      Text(FirmwareWarningId),
      Text(FirmwareWarningId + 1),
      Text(FirmwareWarningId + 2)}},
    {14,
     8,
     {Operation(14), Text(ThisTpmId), Text(BlankId), Text(TurnOnId), Text(BlankId), Text(ClearWarningId),
      Text(ClearWarningId + 1), Text(TakeOwnershipId)}},
    {16, 2, {{18, NoConfirmationId}, Text(NoConfirmationFutureId)}},
    {18,
     8,
     {{7, NoConfirmationId},
      Text(NoConfirmationFutureId),
      Text(BlankId),
      Text(NoClearNoteId),
      Text(NoClearNoteId + 1),
      Text(BlankId),
      Text(ClearWarningId),
      Text(ClearWarningId + 1)}},
    {20,
     6,
     {{19, NoConfirmationId},
      Text(NoConfirmationFutureId),
      Text(BlankId),
      Text(FirmwareWarningId),
      Text(FirmwareWarningId + 1),
      Text(FirmwareWarningId + 2)}},
    {21, 5, {Operation(15), Text(ThisTpmId), Text(BlankId), Text(ClearWarningId), Text(ClearWarningId + 1)}},
    {22,
     8,
     {Operation(16), Text(ThisTpmId), Text(BlankId), Text(TurnOnId), Text(BlankId), Text(ClearWarningId),
      Text(ClearWarningId + 1), Text(TakeOwnershipId)}},
};

// The codes have gaps, such as 13, 15, 17 and 19, so the table is searched rather than indexed; a
// code not in it gives NULL.
static const TPM12_SCREEN *FindScreen(UINT8 Code) {
  for (const TPM12_SCREEN &Screen : Screens) {
    if (Screen.Code == Code) {
      return &Screen;
    }
  }
  return NULL;
}

// Code 12 belongs here because it clears an owned TPM before the upgrade.
// ExecutePendingTpm12Request also asks this to withdraw a no-confirmation answer, so that a
// guarded code still reaches the refusal in UserConfirmTpm12.
BOOLEAN IsTpm12GuardedRequest(UINT8 Code) {
  switch (Code) {
    case 2:
    case 4:
    case 5:
    case 7:
    case 11:
    case 12:
    case 14:
    case 21:
    case 22:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOLEAN UserConfirmTpm12(UINT8 Code, BOOLEAN TpmEnableNotice) {
  BOOLEAN ShowKeys = !IsTpmPolicyAutoAccept();
  QX_CONFIRMATION_DIALOG_PROTOCOL *Dialog =
      static_cast<QX_CONFIRMATION_DIALOG_PROTOCOL *>(LocateOptionalProtocol(&gConfirmationDialogProtocolGuid));
  if (Dialog == NULL) {
    return FALSE;
  }
  // Allocated after the dialog check, so that return has nothing to free; every path after the
  // NULL test reaches FreeScreenLines.
  CHAR16 **Lines = AllocateScreenLines();
  if (Lines == NULL) {
    return FALSE;
  }
  BOOLEAN Refuse = !IsTpmStateChangeAllowed();
  EFI_HII_HANDLE Strings = gFirmwareContext.PhysicalPresenceStrings;
  BOOLEAN AcceptOnly = IsTpmPolicyAcceptOnly();
  UINTN Count = 0;
  BOOLEAN Accepted = FALSE;
  BOOLEAN Show = FALSE;
  BOOLEAN Notice = TpmEnableNotice && (Code == 1 || Code == 6);

  if (Notice) {
    // The legal notice is always shown: neither auto-accept nor the refusal applies.
    TPM_SCREEN_LINE NoticeBody[NoticeLines + 1];
    for (UINTN Index = 0; Index < NoticeLines; ++Index) {
      NoticeBody[Index] = Text(static_cast<EFI_STRING_ID>(NoticeFirstId + Index));
    }
    NoticeBody[NoticeLines] = Text(NoticeRejectId);
    // Accept-only offers no reject key, so the eighth line, which names it, is left out.
    AppendScreenLines(Lines, &Count, Strings, NoticeBody, AcceptOnly ? NoticeLines : NoticeLines + 1);
    Show = TRUE;
  } else if (const TPM12_SCREEN *Screen = FindScreen(Code)) {
    AppendScreenLines(Lines, &Count, Strings, Screen->Lines, Screen->LineCount);
    // The refusal comes before the auto-accept test: with both in force, code 5 shows the warning
    // box and stays rejected, while code 1 is accepted unseen.
    if (IsTpm12GuardedRequest(Code) && Refuse) {
      ShowTpmWarning();
    } else if (!ShowKeys) {
      Accepted = TRUE;
    } else {
      const TPM_SCREEN_LINE Keys[] = {Text(BlankId), Text(BlankId), Text(AcceptKeyId), Text(RejectKeyId)};
      // Accept-only drops the last entry, the reject key. Codes 14, 18 and 22 have 8 body lines,
      // so with both keys the array must hold 8 + 4 = 12.
      AppendScreenLines(Lines, &Count, Strings, Keys, AcceptOnly ? 3 : 4);
      Show = TRUE;
    }
  }
  // Show stays FALSE for a code without a screen, such as 13, and Accepted then keeps its initial
  // FALSE.
  if (Show) {
    CHAR16 Title[] = u"Tpm Ppi";
    Accepted = ShowTpmConfirmation(Dialog, Title, Lines, Count, Notice, AcceptOnly);
  }
  FreeScreenLines(Lines);
  return Accepted;
}
