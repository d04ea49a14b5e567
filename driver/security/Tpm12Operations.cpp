#include "driver/security/Tpm12Operations.h"

#include "driver/lib/BaseMemory.h"
#include "driver/security/PhysicalPresenceVariables.h"
#include "driver/security/Tpm12Commands.h"

static UINT32 SendBoolean(EFI_TCG_PROTOCOL *Tcg, UINT32 Ordinal, BOOLEAN Value) {
  UINT8 State = Value ? 1 : 0;
  return SendTpm12Command(Tcg, Ordinal, sizeof(State), &State);
}

static UINT32 ClearTpm(EFI_TCG_PROTOCOL *Tcg, UINT8 *FlagsByte0) {
  BOOLEAN Disable = FALSE;
  // A disabled TPM refuses to be cleared: enable it first.
  if (!EFI_ERROR(GetPermanentFlags(Tcg, NULL, NULL, &Disable, NULL)) && Disable) {
    ExecuteTpm12Operation(Tcg, 1, FlagsByte0);
  }
  UINT32 Result = SendTpm12Command(Tcg, TpmOrdForceClear, 0, NULL);
  if (Result == 0) {
    return 0;
  }
  // A TPM that could not be cleared is left disabled; the answer stays that
  // of the clear, which did not happen.
  if (!EFI_ERROR(GetPermanentFlags(Tcg, NULL, NULL, &Disable, NULL)) && !Disable) {
    SendTpm12Command(Tcg, TpmOrdPhysicalDisable, 0, NULL);
  }
  return Result;
}

static UINT32 AllowFieldUpgrade(EFI_TCG_PROTOCOL *Tcg, UINT8 *FlagsByte0) {
  BOOLEAN EnabledActiveOwned = FALSE;
  if (!EFI_ERROR(GetPermanentFlags(Tcg, NULL, NULL, NULL, &EnabledActiveOwned)) && EnabledActiveOwned) {
    // An owned TPM is cleared first; the request stays for after the reset.
    *FlagsByte0 |= PpFlagResetTrack;
    return ExecuteTpm12Operation(Tcg, 5, FlagsByte0);
  }
  *FlagsByte0 &= static_cast<UINT8>(~PpFlagResetTrack);
  // TPM_SET_STCLEAR_DATA, TPM_SD_DEFERREDPHYSICALPRESENCE, value 1.
  UINT8 Data[20];
  WriteBigEndian32(Data, 0x00000004);
  WriteBigEndian32(Data + 4, 0x00000004);
  WriteBigEndian32(Data + 8, 0x00000006);
  WriteBigEndian32(Data + 12, 0x00000004);
  WriteBigEndian32(Data + 16, 0x00000001);
  return SendTpm12Command(Tcg, TpmOrdSetCapability, sizeof(Data), Data);
}

// First stage: enable and activate, and keep the request for after the
// reset; second stage: SecondCode.
static UINT32 RunTwoStages(EFI_TCG_PROTOCOL *Tcg, UINT8 SecondCode, UINT8 *FlagsByte0) {
  if ((*FlagsByte0 & PpFlagResetTrack) == 0) {
    UINT32 Result = ExecuteTpm12Operation(Tcg, 6, FlagsByte0);
    *FlagsByte0 |= PpFlagResetTrack;
    return Result;
  }
  UINT32 Result = ExecuteTpm12Operation(Tcg, SecondCode, FlagsByte0);
  *FlagsByte0 &= static_cast<UINT8>(~PpFlagResetTrack);
  return Result;
}

static UINT32 SetFlag(UINT8 *FlagsByte0, UINT8 Flag, BOOLEAN Value) {
  *FlagsByte0 = Value ? static_cast<UINT8>(*FlagsByte0 | Flag) : static_cast<UINT8>(*FlagsByte0 & ~Flag);
  return PpResponseSuccess;
}

UINT32 ExecuteTpm12Operation(EFI_TCG_PROTOCOL *Tcg, UINT8 Code, UINT8 *FlagsByte0) {
  UINT32 Result = 0;
  switch (Code) {
    case 1:
      return SendTpm12Command(Tcg, TpmOrdPhysicalEnable, 0, NULL);
    case 2:
      return SendTpm12Command(Tcg, TpmOrdPhysicalDisable, 0, NULL);
    case 3:
      return SendBoolean(Tcg, TpmOrdPhysicalSetDeactivated, FALSE);
    case 4:
      return SendBoolean(Tcg, TpmOrdPhysicalSetDeactivated, TRUE);
    case 5:
      return ClearTpm(Tcg, FlagsByte0);
    case 6:
      Result = ExecuteTpm12Operation(Tcg, 1, FlagsByte0);
      return Result == 0 ? ExecuteTpm12Operation(Tcg, 3, FlagsByte0) : Result;
    case 7:
      // An already disabled TPM refuses to deactivate; it is still disabled.
      Result = ExecuteTpm12Operation(Tcg, 4, FlagsByte0);
      return Result == 0 || Result == TpmDisabledReturnCode ? ExecuteTpm12Operation(Tcg, 2, FlagsByte0) : Result;
    case 8:
      return SendBoolean(Tcg, TpmOrdSetOwnerInstall, TRUE);
    case 9:
      return SendBoolean(Tcg, TpmOrdSetOwnerInstall, FALSE);
    case 10:
      return RunTwoStages(Tcg, 8, FlagsByte0);
    case 11:
      Result = ExecuteTpm12Operation(Tcg, 9, FlagsByte0);
      return Result == 0 ? ExecuteTpm12Operation(Tcg, 7, FlagsByte0) : Result;
    case 12:
      return AllowFieldUpgrade(Tcg, FlagsByte0);
    case 14:
      Result = ExecuteTpm12Operation(Tcg, 5, FlagsByte0);
      return Result == 0 ? ExecuteTpm12Operation(Tcg, 6, FlagsByte0) : Result;
    case 15:
      return SetFlag(FlagsByte0, PpFlagNoPpiProvision, FALSE);
    case 16:
      return SetFlag(FlagsByte0, PpFlagNoPpiProvision, TRUE);
    case 17:
      return SetFlag(FlagsByte0, PpFlagNoPpiClear, FALSE);
    case 18:
      return SetFlag(FlagsByte0, PpFlagNoPpiClear, TRUE);
    case 19:
      return SetFlag(FlagsByte0, PpFlagNoPpiMaintenance, FALSE);
    case 20:
      return SetFlag(FlagsByte0, PpFlagNoPpiMaintenance, TRUE);
    case 21:
      return RunTwoStages(Tcg, 5, FlagsByte0);
    case 22:
      return RunTwoStages(Tcg, 14, FlagsByte0);
    default:  // 13 (operator authorisation is not set here) and every invalid code
      return PpResponseFailure;
  }
}
