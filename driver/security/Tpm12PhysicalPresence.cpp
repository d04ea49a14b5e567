/*
 * Carries out the TPM 1.2 request left in the physical-presence variables and records its outcome.
 * ProcessTpm12PhysicalPresence loads or creates the variables, asserts presence, runs the request,
 * brings the maker's setting bytes in line and finally locks presence; the request needs presence
 * asserted before it and the lock after it. ExecutePendingTpm12Request works on the caller's
 * PpData and Flags and writes them back, and the ResetTrack bit in Flags carries a multi-stage
 * request across a reset. Resets are deferred through a platform setting, except before a field
 * upgrade, which resets at once.
 */
#include "driver/security/Tpm12PhysicalPresence.h"

#include <qx/DialogServices.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/security/PhysicalPresenceVariables.h"
#include "driver/security/Tpm12Commands.h"
#include "driver/security/Tpm12Confirmation.h"
#include "driver/security/Tpm12Operations.h"
#include "driver/security/TpmConfirmationPolicy.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/ManufacturingMode.h"

static constexpr UINT8 HighestTpm12Request = 22;
static constexpr UINT8 FieldUpgradeRequest = 12;
static constexpr UINT8 VendorRequestBase = 0x80;

// The maker's TPM setting bytes as last read and written.
static UINT8 gTpmOptions[TpmOptionsSize];
static UINT8 gSecurityMemFlags[SecurityMemFlagsSize];

static BOOLEAN WritePhysicalPresence(const UINT8 *PpData) {
  return !EFI_ERROR(WriteFixedVariable(PhysicalPresenceName, &PhysicalPresenceVariableGuid, PhysicalPresenceAttributes,
                                       PpData, PhysicalPresenceSize));
}

// Carried out later by the hot-key stage; a platform without the setting
// simply gets no reset, as without the setting protocol.
static VOID RequestDeferredReset(VOID) {
  (VOID) SetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, ColdResetRequiredToken, TRUE);
}

// Called after the request has been settled: a finished code 1 arrives as LastRequest 1, Request 0
// and needs no reset, while a finished code 5 does. A first stage leaves Request set, so code 10
// after LastRequest 0 gives TRUE through the default branch.
static BOOLEAN NeedsResetAfter(UINT8 LastRequest, UINT8 Request, const UINT8 *NewFlags) {
  switch (LastRequest) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
    case 14:
    case 21:
    case 22:
      return TRUE;
    case FieldUpgradeRequest:
      return (NewFlags[0] & PpFlagResetTrack) != 0 ? TRUE : FALSE;
    default:
      return LastRequest >= VendorRequestBase || Request == 0 ? FALSE : TRUE;
  }
}

BOOLEAN IsManufacturingRunRecorded(VOID) {
  UINT8 Record[ManufacturingRecordSize];
  if (EFI_ERROR(GetManufacturingRecord(Record))) {
    return FALSE;
  }
  return ReadUnaligned32(Record + ManufacturingRecordRunOffset) != 0 ? TRUE : FALSE;
}

// The result says only whether the code is in range; whether the question can be skipped goes to
// NoConfirm. Code 14 enables as well as clears, so with PpFlagNoPpiProvision alone set it still
// needs confirming.
BOOLEAN CheckTpm12Request(const UINT8 *PpData, const UINT8 *Flags, BOOLEAN *NoConfirm, BOOLEAN TpmEnableNotice,
                          EFI_TCG_PROTOCOL *Tcg) {
  *NoConfirm = FALSE;
  const UINT8 Code = PpData[PpRequestOffset];
  if (Code > HighestTpm12Request) {
    return FALSE;
  }
  const BOOLEAN Provision = (Flags[0] & PpFlagNoPpiProvision) != 0;
  const BOOLEAN Clear = (Flags[0] & PpFlagNoPpiClear) != 0;
  switch (Code) {
    case 0:
    case 15:
    case 17:
    case 19:
      *NoConfirm = TRUE;
      break;
    case 1:
    case 6: {
      *NoConfirm = Provision;
      BOOLEAN Disable = FALSE;
      // With the notice required, a disabled TPM is about to be enabled, so the question returns
      // even if Provision is set. Flags that cannot be read leave the Provision answer.
      if (TpmEnableNotice && !EFI_ERROR(GetPermanentFlags(Tcg, NULL, NULL, &Disable, NULL)) && Disable) {
        *NoConfirm = FALSE;
      }
      break;
    }
    case 5:
    case 21:
      *NoConfirm = Clear;
      break;
    case 12:
      *NoConfirm = (Flags[0] & PpFlagNoPpiMaintenance) != 0 ? TRUE : FALSE;
      break;
    case 14:
    case 22:
      *NoConfirm = Provision && Clear ? TRUE : FALSE;
      break;
    case 18:
    case 20:
      break;
    default:  // 2..4, 7..11, 13 and 16: provisioning operations
      *NoConfirm = Provision;
      break;
  }
  // The second stage of a two-stage operation needs no second question.
  if ((Flags[0] & PpFlagResetTrack) != 0) {
    *NoConfirm = TRUE;
  }
  return TRUE;
}

VOID ExecutePendingTpm12Request(EFI_TCG_PROTOCOL *Tcg, UINT8 *PpData, UINT8 *Flags) {
  const BOOLEAN TpmEnableNotice = IsTpmEnableNoticeSet();
  const UINT8 Code = PpData[PpRequestOffset];
  if (Code == 0) {
    return;
  }
  BOOLEAN NoConfirm = FALSE;
  if (!CheckTpm12Request(PpData, Flags, &NoConfirm, TpmEnableNotice, Tcg)) {
    // An out-of-range code such as 23 is settled as failed and cleared, or it would come back on
    // the next boot.
    PpData[LastPpRequestOffset] = Code;
    WriteUnaligned32(PpData + PpResponseOffset, PpResponseFailure);
    PpData[PpRequestOffset] = 0;
    WritePhysicalPresence(PpData);
    return;
  }
  if (!IsTpmStateChangeAllowed() && IsTpm12GuardedRequest(Code)) {
    // Unless one of the modes below applies, this sends a guarded request to UserConfirmTpm12,
    // which rejects it, even where a flag or ResetTrack had lifted the question.
    NoConfirm = FALSE;
  }
  const BOOLEAN RunRecorded = IsManufacturingRunRecorded();
  const BOOLEAN SmcInProgress = IsSmcInProgress();
  BOOLEAN Runs = FALSE;
  if (IsManufacturingProgramMode() || RunRecorded || SmcInProgress) {
    Runs = TRUE;
  } else if ((Flags[1] & PpFlagSettingRequest) == 0 && NoConfirm) {
    // With PpFlagSettingRequest set this branch is skipped, so such a request can be asked about
    // even when NoConfirm is TRUE.
    Runs = TRUE;
  } else if (Code == 16 && (Flags[0] & PpFlagNoPpiProvision) != 0) {
    Runs = TRUE;
  } else {
    Runs = UserConfirmTpm12(Code, TpmEnableNotice);
  }

  UINT32 Response = PpResponseUserAbort;
  UINT8 NewFlags[PhysicalPresenceFlagsSize] = {Flags[0], Flags[1]};
  if (Runs) {
    Response = ExecuteTpm12Operation(Tcg, Code, &NewFlags[0]);
  } else {
    // Must come before the flags are written below: RevertTpmSetting reads PpFlagSettingRequest
    // back from the variable, and that write clears it.
    RevertTpmSetting();
  }
  WriteUnaligned32(PpData + PpResponseOffset, Response);

  NewFlags[1] &= static_cast<UINT8>(~PpFlagSettingRequest);
  if (NewFlags[0] != Flags[0] || NewFlags[1] != Flags[1]) {
    Flags[0] = NewFlags[0];
    Flags[1] = NewFlags[1];
    // A flags write that fails leaves the old flags: the next boot sees the
    // request as it was, which the request's own write below then settles.
    (VOID) WriteFixedVariable(PhysicalPresenceFlagsName, &PhysicalPresenceVariableGuid, PhysicalPresenceAttributes,
                              Flags, PhysicalPresenceFlagsSize);
  }
  // With ResetTrack set the request stays as it is for its next stage.
  if ((NewFlags[0] & PpFlagResetTrack) == 0) {
    // Code 10 shows the path: its first stage sets ResetTrack and skips this block, so Request
    // stays 10; on the next run its second stage clears the bit, LastRequest becomes 10 and
    // Request 0.
    PpData[LastPpRequestOffset] = PpData[PpRequestOffset];
    PpData[PpRequestOffset] = 0;
    // IsFieldUpgradePending also looks at LastRequest, so a refused upgrade left there would keep
    // presence unlocked.
    if (!Runs && PpData[LastPpRequestOffset] == FieldUpgradeRequest) {
      PpData[LastPpRequestOffset] = 0;
    }
  }
  // Without the stored outcome the old request is still pending, and a reset would only bring it
  // back.
  if (!WritePhysicalPresence(PpData)) {
    return;
  }

  if (SmcInProgress || RunRecorded) {
    return;
  }
  if (!Runs) {
    RequestDeferredReset();
    return;
  }
  if (!NeedsResetAfter(PpData[LastPpRequestOffset], PpData[PpRequestOffset], NewFlags)) {
    return;
  }
  if (PpData[PpRequestOffset] == FieldUpgradeRequest) {
    // The TPM was cleared for a field upgrade: the upgrade stage follows now.
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  RequestDeferredReset();
}

// Runs after the pending request so that the bytes show the state it left. Both variables must be
// readable, or neither is written.
VOID SyncTpmOptions(EFI_TCG_PROTOCOL *Tcg) {
  if (EFI_ERROR(ReadFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, gTpmOptions, TpmOptionsSize)) ||
      EFI_ERROR(ReadFixedVariable(SecurityMemFlagsName, &PlatformSettingsVariableGuid, gSecurityMemFlags,
                                  SecurityMemFlagsSize))) {
    return;
  }
  BOOLEAN Disable = FALSE;
  if (!EFI_ERROR(GetPermanentFlags(Tcg, NULL, NULL, &Disable, NULL))) {
    const UINT8 Enabled = Disable ? 0 : 1;
    // Flips the byte only when it says the opposite: with the TPM disabled, 1 becomes 0 and 0
    // stays. A value other than 0 or 1 is left, whereas gSecurityMemFlags[1] is overwritten
    // regardless.
    if (gTpmOptions[1] == (Disable ? 1 : 0)) {
      gTpmOptions[1] = Enabled;
    }
    gSecurityMemFlags[1] = Enabled;
  }
  gTpmOptions[2] = 0;
  // Keeping the setting bytes in line is best effort: the next pass retries.
  (VOID) WriteFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, PhysicalPresenceAttributes, gTpmOptions,
                            TpmOptionsSize);
  (VOID) WriteFixedVariable(SecurityMemFlagsName, &PlatformSettingsVariableGuid, VolatileSettingAttributes,
                            gSecurityMemFlags, SecurityMemFlagsSize);
}

// Only a request that came with PpFlagSettingRequest has a setting to undo; without the bit, or if
// a read fails, nothing changes.
VOID RevertTpmSetting(VOID) {
  UINT8 Flags[PhysicalPresenceFlagsSize];
  if (EFI_ERROR(ReadFixedVariable(PhysicalPresenceFlagsName, &PhysicalPresenceVariableGuid, Flags, sizeof(Flags))) ||
      (Flags[1] & PpFlagSettingRequest) == 0) {
    return;
  }
  UINT8 Options[TpmOptionsSize];
  if (EFI_ERROR(ReadFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, Options, sizeof(Options)))) {
    return;
  }
  Options[0] = Options[0] == 0 ? 1 : 0;
  // Nothing else depends on the undo; a failed write keeps the setting as the user left it.
  (VOID) WriteFixedVariable(TpmOptionsName, &PlatformSettingsVariableGuid, PhysicalPresenceAttributes, Options,
                            sizeof(Options));
}

BOOLEAN IsFieldUpgradePending(VOID) {
  if (IsTpmInstance(&Tpm12InstanceGuid)) {
    UINT8 PpData[PhysicalPresenceSize];
    // LastRequest counts too, because a finished upgrade command has moved 12 there and presence
    // is then still left unlocked.
    return !EFI_ERROR(ReadFixedVariable(PhysicalPresenceName, &PhysicalPresenceVariableGuid, PpData, sizeof(PpData))) &&
                   (PpData[PpRequestOffset] == FieldUpgradeRequest ||
                    PpData[LastPpRequestOffset] == FieldUpgradeRequest)
               ? TRUE
               : FALSE;
  }
  if (IsTpmInstance(&Tpm20DtpmInstanceGuid)) {
    UINT8 PpData[Tcg2PhysicalPresenceSize];
    return !EFI_ERROR(ReadFixedVariable(Tcg2PhysicalPresenceName, &Tcg2PhysicalPresenceVariableGuid, PpData,
                                        sizeof(PpData))) &&
                   PpData[Tcg2PpRequestOffset] == FieldUpgradeRequest
               ? TRUE
               : FALSE;
  }
  return FALSE;
}

VOID ProcessTpm12PhysicalPresence(VOID) {
  EFI_TCG_PROTOCOL *Tcg = static_cast<EFI_TCG_PROTOCOL *>(LocateOptionalProtocol(&gEfiTcgProtocolGuid));
  if (Tcg == NULL) {
    return;
  }
  UINT8 Flags[PhysicalPresenceFlagsSize];
  if (EFI_ERROR(ReadFixedVariable(PhysicalPresenceFlagsName, &PhysicalPresenceVariableGuid, Flags, sizeof(Flags)))) {
    CopyMem(Flags, PpFlagsDefault, sizeof(Flags));
    if (EFI_ERROR(WriteFixedVariable(PhysicalPresenceFlagsName, &PhysicalPresenceVariableGuid,
                                     PhysicalPresenceAttributes, Flags, sizeof(Flags)))) {
      return;
    }
  }
  UINT8 PpData[PhysicalPresenceSize];
  if (EFI_ERROR(ReadFixedVariable(PhysicalPresenceName, &PhysicalPresenceVariableGuid, PpData, sizeof(PpData)))) {
    ZeroMem(PpData, sizeof(PpData));
    if (!WritePhysicalPresence(PpData)) {
      return;
    }
  }
  BOOLEAN LifetimeLock = FALSE;
  BOOLEAN CmdEnable = FALSE;
  if (EFI_ERROR(GetPermanentFlags(Tcg, &LifetimeLock, &CmdEnable, NULL, NULL))) {
    return;
  }
  // The TPM takes the presence command only while CmdEnable is set, and LifetimeLock makes that
  // choice permanent.
  if (!CmdEnable) {
    if (LifetimeLock || EFI_ERROR(SendTscPhysicalPresence(Tcg, TpmPhysicalPresenceCmdEnable))) {
      return;
    }
  }
  // Presence that cannot be asserted shows in the results of the commands.
  (VOID) SendTscPhysicalPresence(Tcg, TpmPhysicalPresencePresent);
  // After a network wake there may be nobody at the keyboard; the request stays stored for a later
  // boot.
  if (!IsLanRemoteWake()) {
    ExecutePendingTpm12Request(Tcg, PpData, Flags);
  }
  SyncTpmOptions(Tcg);
  // The lock holds until the TPM restarts, so it follows the last command that needs presence. It
  // is withheld while an upgrade is pending.
  if (!IsManufacturingProgramMode() && !IsFieldUpgradePending()) {
    // A lock the TPM refuses cannot be helped here; the boot goes on.
    (VOID) SendTscPhysicalPresence(Tcg, TpmPhysicalPresenceNotPresentLock);
  }
}
