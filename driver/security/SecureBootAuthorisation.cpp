/*
 * Carries out a pending secure-boot configuration request and, separately, tells the user about a
 * secure-boot violation. ProcessSecureBootRequest fetches the request number, has
 * AuthoriseSecureBootChange decide on it, passes it to ApplySecureBootRequest if allowed, reports
 * it done and usually resets the machine. The service pointer it locates is shared through
 * gSecureBootConfig, so ApplySecureBootRequest does nothing until that step has found the service.
 * Both dialogs use the same string list, registered just before use and removed afterwards.
 */
#include "driver/security/SecureBootAuthorisation.h"

#include <qx/DialogServices.h>
#include <qx/SecureBootConfig.h>

#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/StatusReport.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/lib/VariableRead.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/security/NumberAuthorisation.h"
#include "driver/ui/DialogLines.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/ManufacturingMode.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

// Ids of string list 5.
static constexpr EFI_STRING_ID SecureBootTitleId = 2;
static constexpr EFI_STRING_ID NumberPromptId = 3;
static constexpr EFI_STRING_ID ChangeRequestedLineId = 4;
static constexpr EFI_STRING_ID ChangeEffectLineId = 5;
static constexpr EFI_STRING_ID ViolationLineId = 6;
static constexpr EFI_STRING_ID NextDeviceLineId = 7;

// Lines of the violation notice, and the array entry that ends them.
static constexpr UINTN ViolationLineCount = 2;

// Located by the secure-boot step and kept for the rest of the boot.
static SECURE_BOOT_CONFIG_PROTOCOL *gSecureBootConfig = NULL;

// These are the same request numbers that ApplySecureBootRequest has a case for; a new request has
// to be added in both places.
static BOOLEAN NeedsNumber(UINT8 Request) {
  return Request == 0 || Request == 2 || Request == 3 || Request == 4 || Request == 6;
}

VOID ProcessSecureBootRequest(VOID) {
  if (IsLanRemoteWake()) {
    return;
  }
  gSecureBootConfig = static_cast<SECURE_BOOT_CONFIG_PROTOCOL *>(LocateOptionalProtocol(&SecureBootConfigProtocolGuid));
  if (gSecureBootConfig == NULL) {
    return;
  }
  UINT8 Request = SecureBootRequestNone;
  // Leaving here skips both RequestDone and the reset, so a boot without a request simply goes on.
  if (EFI_ERROR(gSecureBootConfig->GetRequest(&Request)) || Request == SecureBootRequestNone) {
    return;
  }
  if (AuthoriseSecureBootChange(Request)) {
    ApplySecureBootRequest(Request);
  }
  // Told whether or not the change was authorised; its answer changes nothing.
  (VOID) gSecureBootConfig->RequestDone();
  // The reset does not depend on the authorisation: a refused request 2 still ends in a cold
  // reset, while request 6 continues the boot either way.
  if (!IsSmcInProgress() && Request != 6) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
}

BOOLEAN AuthoriseSecureBootChange(UINT8 Request) {
  // Request 1 passes without a dialog, but ApplySecureBootRequest has no case for it, so what
  // follows is only RequestDone and possibly the reset.
  if (Request == 1 || IsSmcInProgress()) {
    return TRUE;
  }
  // An unlisted number such as 5 is turned down here without showing anything.
  if (!NeedsNumber(Request)) {
    return FALSE;
  }
  EFI_HII_HANDLE Strings = RegisterStringPackages(&SecureBootAuthStringsGuid, NULL, SecureBootAuthStrings, NULL);
  // The first argument lets manufacturing program mode answer TRUE without a dialog. The count of
  // 2 must match the number of string ids at the end of the call, because the callee reads exactly
  // that many.
  BOOLEAN Authorised =
      RequestNumberAuthorisation(TRUE, &SecureBootAuthStringsGuid, SecureBootTitleId, NumberPromptId, 0, FALSE, 2,
                                 static_cast<UINTN>(ChangeRequestedLineId), static_cast<UINTN>(ChangeEffectLineId));
  // The list can go now because the prompt has closed and its texts were fetched during the call.
  if (Strings != NULL) {
    (VOID) gFirmwareContext.HiiDatabase->RemovePackageList(gFirmwareContext.HiiDatabase, Strings);
  }
  return Authorised;
}

VOID ApplySecureBootRequest(UINT8 Request) {
  SECURE_BOOT_CONFIG_PROTOCOL *Config = gSecureBootConfig;
  if (Config == NULL) {
    return;
  }
  // What each member does is the service's; their answers are not looked at.
  switch (Request) {
    case 0:
      (VOID) Config->Member4(TRUE);
      (VOID) Config->Member3(FALSE);
      break;
    case 2:
      (VOID) Config->Member4(FALSE);
      (VOID) Config->Member3(FALSE);
      break;
    case 3:
      (VOID) Config->Member1();
      break;
    // Member2 is asked before Member1 and Member0 run, and its answer is handed to Member3 after
    // them. Moving the call down could pass on a value those two have changed.
    case 4: {
      BOOLEAN Value = Config->Member2();
      (VOID) Config->Member1();
      (VOID) Config->Member0();
      (VOID) Config->Member3(Value);
      break;
    }
    case 6:
      (VOID) Config->Member7();
      break;
    default:
      break;
  }
}

VOID ShowSecureBootViolation(VOID) {
  if (IsManufacturingProgramMode()) {
    return;
  }
  UINTN Size = 0;
  auto *SecureBoot = static_cast<UINT8 *>(GetVariableAndSize(u"SecureBoot", &gEfiGlobalVariableGuid, &Size));
  auto *Prompt = static_cast<QX_SECURE_BOOT_PROMPT_PROTOCOL *>(LocateOptionalProtocol(&gSecureBootPromptProtocolGuid));
  EFI_HII_HANDLE Strings = NULL;
  // The list is registered only if the first byte of SecureBoot is 1 and the prompt service
  // exists. A NULL handle therefore stands for every reason not to show the notice, including a
  // failed registration.
  if (SecureBoot != NULL && Size >= 1 && SecureBoot[0] == 1 && Prompt != NULL) {
    Strings = RegisterStringPackages(&SecureBootAuthStringsGuid, NULL, SecureBootAuthStrings, NULL);
  }
  if (Strings != NULL) {
    // The zeroed extra entry keeps a NULL after the last line, even when both lines are present.
    auto *Lines = static_cast<CHAR16 **>(AllocateZeroPool((ViolationLineCount + 1) * sizeof(CHAR16 *)));
    if (Lines != NULL) {
      CHAR16 *Title = GetLocalisedStringOrEnglish(Strings, SecureBootTitleId);
      UINTN Count = 0;
      // A missing line is left out; the notice still waits for Enter.
      (VOID) AppendHandleLine(Lines, &Count, ViolationLineId, 0, Strings);
      (VOID) AppendHandleLine(Lines, &Count, NextDeviceLineId, 0, Strings);
      // Scan code 0 with a carriage return describes the Enter key, the single entry of the key
      // list given to the prompt.
      EFI_INPUT_KEY Enter = {0, CHAR_CARRIAGE_RETURN};
      UINTN Index = 0;
      BeginDialog(&BdsDriverGuid);
      // Only that a key was pressed matters: the caller goes on with the next option.
      (VOID) Prompt->ShowKeyPrompt(Title, Lines, Count, &Enter, 1, FALSE, 0, &Index, TRUE);
      EndDialog(&BdsDriverGuid);
      for (UINTN Line = 0; Line < Count; Line++) {
        FreePool(Lines[Line]);
      }
      FreePool(Title);
      FreePool(Lines);
    }
    (VOID) gFirmwareContext.HiiDatabase->RemovePackageList(gFirmwareContext.HiiDatabase, Strings);
  }
  // Outside the block above, so the variable's buffer is released even when no notice was shown.
  FreePool(SecureBoot);
}
