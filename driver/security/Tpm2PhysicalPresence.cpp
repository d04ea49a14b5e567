/*
 * Runs the pending TPM 2.0 physical-presence request and records its outcome in variables.
 * ProcessTpm2PhysicalPresence loads or recreates the flags and the request buffer, then
 * ExecutePendingTpm2Request validates the code, obtains consent where needed, executes it and
 * writes back the response, flags and setting bytes. Clearing goes through the SMM handler, while
 * codes 6 and 7 act through TpmOptions, which the last step of the pass reads to decide on a
 * switch-off. That step must therefore follow the request processing. Resets are only asked for
 * through platform tokens, not made here.
 */
#include "driver/security/Tpm2PhysicalPresence.h"

#include <uefi/Protocol/Tcg2.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/security/PhysicalPresenceVariables.h"
#include "driver/security/Tpm12PhysicalPresence.h"
#include "driver/security/Tpm2Confirmation.h"
#include "driver/security/TpmConfirmationPolicy.h"
#include "driver/security/TpmSmmRequest.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/ManufacturingMode.h"

static constexpr UINT8 FirstVendorRequest = 35;  // codes from here on are not the TCG's
static constexpr UINT8 PendingModeRequest = 12;
static constexpr UINT8 VendorRequestBase = 0x80;
static constexpr UINTN FactoryConfigTpmOffRequiredOffset = 4;

static BOOLEAN IsTcg2Present(VOID) { return LocateOptionalProtocol(&gEfiTcg2ProtocolGuid) != NULL ? TRUE : FALSE; }

static BOOLEAN WriteTcg2PhysicalPresence(const UINT8 *PpData) {
  return !EFI_ERROR(WriteFixedVariable(Tcg2PhysicalPresenceName, &Tcg2PhysicalPresenceVariableGuid,
                                       PhysicalPresenceAttributes, PpData, Tcg2PhysicalPresenceSize));
}

static BOOLEAN WriteTcg2Flags(UINT32 Flags) {
  UINT8 Bytes[Tcg2PhysicalPresenceFlagsSize];
  WriteUnaligned32(Bytes, Flags);
  return !EFI_ERROR(WriteFixedVariable(Tcg2PhysicalPresenceFlagsName, &Tcg2PhysicalPresenceVariableGuid,
                                       PhysicalPresenceAttributes, Bytes, sizeof(Bytes)));
}

static BOOLEAN ReadTpmOptions(UINT8 *Options) {
  return !EFI_ERROR(ReadFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, Options, TpmOptionsSize));
}

// The maker's setting bytes follow the outcome: a rejected change of the
// setting is undone, an accepted one is recorded.
static VOID UpdateTpmOptions(UINT8 LastRequest, UINT32 Response) {
  UINT8 Options[TpmOptionsSize];
  if (!ReadTpmOptions(Options)) {
    return;
  }
  // A rejection flips a byte between 0 and 1: a rejected code 7 that finds Options[0] at 0 puts it
  // back to 1, and any nonzero value becomes 0.
  if (Response == PpResponseUserAbort) {
    if (LastRequest == 2) {
      Options[1] = Options[1] == 0 ? 1 : 0;
    } else if (LastRequest == 6 || LastRequest == 7) {
      Options[0] = Options[0] == 0 ? 1 : 0;
    }
  } else if (LastRequest == 6) {
    Options[1] = 1;
  } else if (LastRequest == 7) {
    Options[1] = 0;
  }
  // Best effort: a failed write leaves the setting bytes as they were.
  (VOID) WriteFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, PhysicalPresenceAttributes, Options,
                            sizeof(Options));
}

BOOLEAN CheckTpm2Request(const UINT8 *PpData, UINT32 Flags, BOOLEAN *NoConfirm) {
  *NoConfirm = FALSE;
  const UINT8 Code = PpData[Tcg2PpRequestOffset];
  if (Code < FirstVendorRequest && !IsTcg2Present()) {
    return FALSE;
  }
  const BOOLEAN KeepPending = (Flags & Tcg2FlagKeepPending) != 0;
  switch (Code) {
    case 2:
    case 6:
    case 7:
      // These codes are valid only while the setting flag is set, and *NoConfirm stays FALSE, so
      // by this rule they are always asked.
      return (Flags & Tcg2FlagSettingRequest) != 0 ? TRUE : FALSE;
    case 5:
    case 14:
    case 21:
    case 22:
      *NoConfirm = (Flags & Tcg2FlagPpRequiredForClear) == 0 || KeepPending ? TRUE : FALSE;
      // Clearing runs unasked when the flags do not require presence for it, or when the
      // keep-pending flag is set.
      return TRUE;
    case 12:
    case 17:
      *NoConfirm = TRUE;
      return TRUE;
    case 18:
      *NoConfirm = KeepPending;
      return TRUE;
    default:
      return FALSE;
  }
}

UINT32 ExecuteTpm2Operation(UINT8 Code, UINT32 *Flags) {
  switch (Code) {
    case 5:
    case 14:
    case 21:
    case 22:
      return EFI_ERROR(SendTpmSmmFunction(TpmSmmFunctionClear)) ? PpResponseFailure : PpResponseSuccess;
    case 12:
      *Flags ^= Tcg2FlagKeepPending;
      return PpResponseSuccess;
    case 17:
      *Flags |= Tcg2FlagPpRequiredForClear;
      return PpResponseSuccess;
    case 18:
      *Flags &= ~Tcg2FlagPpRequiredForClear;
      return PpResponseSuccess;
    case 23:
    case 24:
    case 33:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
      return PpResponseFailure;
    default:
      // Codes 2, 6 and 7 arrive here and succeed without any TPM action; UpdateTpmOptions and the
      // switch-off at the end of the pass do the work for 6 and 7.
      return Code >= FirstVendorRequest ? PpResponseFailure : PpResponseSuccess;
  }
}

VOID ExecutePendingTpm2Request(UINT8 *PpData, UINT32 *Flags) {
  // Taken before the flag is cleared below, because the reset decision for codes 2, 6 and 7 still
  // needs it.
  const BOOLEAN SettingRequestOnEntry = (*Flags & Tcg2FlagSettingRequest) != 0;
  const UINT8 Code = PpData[Tcg2PpRequestOffset];
  if (Code == 0) {
    return;
  }
  BOOLEAN NoConfirm = FALSE;
  if (!CheckTpm2Request(PpData, *Flags, &NoConfirm)) {
    // An invalid request is retired at once: its code moves to the last-request byte and the
    // pending byte becomes 0, so the next boot does not see it again.
    PpData[Tcg2LastPpRequestOffset] = Code;
    PpData[Tcg2PpRequestOffset] = 0;
    WriteUnaligned32(PpData + Tcg2PpRequestParameterOffset, 0);
    WriteUnaligned32(PpData + Tcg2PpResponseOffset, Code < FirstVendorRequest ? PpResponseSuccess : PpResponseFailure);
    WriteTcg2PhysicalPresence(PpData);
    return;
  }
  // For codes 2 and 7 NoConfirm is already FALSE; the line matters for code 12, which is then sent
  // to UserConfirmTpm2 and refused there with the warning box.
  if (!IsTpmStateChangeAllowed() && (Code == 2 || Code == 7 || Code == PendingModeRequest)) {
    NoConfirm = FALSE;
  }
  const BOOLEAN SmcInProgress = IsSmcInProgress();
  // This comes after the platform rule so that it wins: in these modes no screen is shown and the
  // request runs.
  if (IsManufacturingProgramMode() || SmcInProgress) {
    NoConfirm = TRUE;
  }
  const BOOLEAN Runs = NoConfirm ? TRUE : UserConfirmTpm2(Code, IsTpmEnableNoticeSet());

  UINT32 Response = PpResponseUserAbort;
  // Changes go to a copy, so the flags variable is written only when its value really differs.
  UINT32 NewFlags = *Flags;
  if (Runs) {
    Response = ExecuteTpm2Operation(Code, &NewFlags);
  }
  WriteUnaligned32(PpData + Tcg2PpResponseOffset, Response);
  // The setting flag serves one request: it is dropped whether the user accepted or not.
  NewFlags &= ~Tcg2FlagSettingRequest;
  if (NewFlags != *Flags) {
    *Flags = NewFlags;
    WriteTcg2Flags(NewFlags);
  }
  // The flag is tested after execution. An accepted code 12 that sets it stays in the request byte
  // and is processed again at the next boot, where another accepted run clears the flag and
  // retires the request.
  if ((NewFlags & Tcg2FlagKeepPending) == 0) {
    PpData[Tcg2LastPpRequestOffset] = PpData[Tcg2PpRequestOffset];
    PpData[Tcg2PpRequestOffset] = 0;
    WriteUnaligned32(PpData + Tcg2PpRequestParameterOffset, 0);
  }
  // If the answer cannot be stored, the setting bytes stay untouched and no reset is asked for.
  if (!WriteTcg2PhysicalPresence(PpData)) {
    return;
  }
  const UINT8 LastRequest = PpData[Tcg2LastPpRequestOffset];
  UpdateTpmOptions(LastRequest, Response);

  BOOLEAN NeedsReset = FALSE;
  switch (LastRequest) {
    case 5:
    case 14:
    case 21:
    case 22:
    case 23:
    case 24:
    case 33:
    case 96:
    case 97:
      NeedsReset = TRUE;
      break;
    case 2:
    case 6:
    case 7:
      NeedsReset = SettingRequestOnEntry;
      break;
    case PendingModeRequest:
      // A rejected code 12 asks for the other kind of reset and returns, so ColdResetRequired is
      // not set as well.
      if (!Runs) {
        // Without the setting the platform makes no reset: nothing else to do.
        (VOID) SetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, DeferredResetRequestToken, TRUE);
        return;
      }
      NeedsReset = TRUE;
      break;
    case 98:
    case 99:
    case 100:
    case 101:
      break;
    default:
      // The request byte is still nonzero here only when the request was kept pending. Example:
      // last request 0 and a kept code 12 give 0 < 0x80 and 12 != 0, so a reset is asked for.
      NeedsReset = LastRequest < VendorRequestBase && PpData[Tcg2PpRequestOffset] != 0 ? TRUE : FALSE;
      break;
  }
  if (NeedsReset && !SmcInProgress) {
    // Carried out later by the hot-key stage, when the platform allows resets.
    (VOID) SetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, ColdResetRequiredToken, TRUE);
  }
}

VOID SyncTpm2Options(VOID) {
  UINT8 Options[TpmOptionsSize];
  UINT8 MemFlags[SecurityMemFlagsSize];
  // Both variables are read before either is written, so a failed read leaves the pair unchanged.
  if (!ReadTpmOptions(Options) ||
      EFI_ERROR(ReadFixedVariable(SecurityMemFlagsName, &PlatformSettingsVariableGuid, MemFlags, sizeof(MemFlags)))) {
    return;
  }
  MemFlags[1] = Options[1];
  // Keeping the setting bytes in line is best effort: the next pass retries.
  (VOID) WriteFixedVariable(SecurityMemFlagsName, &PlatformSettingsVariableGuid, VolatileSettingAttributes, MemFlags,
                            sizeof(MemFlags));
  Options[2] = 0;
  (VOID) WriteFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, PhysicalPresenceAttributes, Options,
                            sizeof(Options));
}

VOID ProcessTpm2PhysicalPresence(VOID) {
  if (!IsTcg2Present() && IsTpmInstance(&Tpm20DtpmInstanceGuid)) {
    // A discrete TPM 2.0 is expected but not there: make sure it stays off.
    UINT8 Options[TpmOptionsSize];
    if (IsPlatformVariableByteSet(FactoryConfigFlagsName, &FactoryConfigVariableGuid, FactoryConfigFlagsSize,
                                  FactoryConfigTpmOffRequiredOffset) ||
        (ReadTpmOptions(Options) && Options[0] == 0)) {
      // The handler's answer changes nothing here: the TPM is absent either way.
      (VOID) SendTpmSmmFunction(TpmSmmFunctionSwitchOff);
    }
  }
  UINT8 FlagBytes[Tcg2PhysicalPresenceFlagsSize];
  UINT32 Flags = 0;
  if (!EFI_ERROR(ReadFixedVariable(Tcg2PhysicalPresenceFlagsName, &Tcg2PhysicalPresenceVariableGuid, FlagBytes,
                                   sizeof(FlagBytes)))) {
    Flags = ReadUnaligned32(FlagBytes);
  } else {
    // Defaults replace flags that cannot be read, and they must be stored before any request is
    // looked at.
    Flags = Tcg2FlagsDefault;
    if (!WriteTcg2Flags(Flags)) {
      return;
    }
  }
  UINT8 PpData[Tcg2PhysicalPresenceSize];
  if (EFI_ERROR(
          ReadFixedVariable(Tcg2PhysicalPresenceName, &Tcg2PhysicalPresenceVariableGuid, PpData, sizeof(PpData)))) {
    // A zeroed buffer holds request code 0, which ExecutePendingTpm2Request ignores.
    ZeroMem(PpData, sizeof(PpData));
    if (!WriteTcg2PhysicalPresence(PpData)) {
      return;
    }
  }
  // On a LAN remote wake the request is left as it is, still pending for a later boot.
  if (!IsLanRemoteWake()) {
    ExecutePendingTpm2Request(PpData, &Flags);
  }
  if (!IsFieldUpgradePending()) {
    UINT8 Options[TpmOptionsSize];
    // The bytes are read afresh because the request may just have changed them: an accepted code 7
    // sets Options[1] to 0, and the switch-off is then sent in this same pass.
    if (ReadTpmOptions(Options) && (Options[0] == 0 || Options[1] == 0)) {
      // A switch-off the handler refuses is tried again at the next boot.
      (VOID) SendTpmSmmFunction(TpmSmmFunctionSwitchOff);
    }
    SyncTpm2Options();
  }
}
