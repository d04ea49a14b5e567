#include "driver/security/SecuritySteps.h"

#include <qx/PlatformInitServices.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/BootLogo.h"
#include "driver/platform/ProtocolSignal.h"
#include "driver/platform/StartupDelayBanner.h"
#include "driver/platform/VersionMismatchNotice.h"
#include "driver/security/SecureBootAuthorisation.h"
#include "driver/security/Tpm12PhysicalPresence.h"
#include "driver/security/Tpm2PhysicalPresence.h"
#include "driver/security/UpdateChecks.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

// QX_DeviceOptions byte 3: the value 1 selects the alternate logo.
static constexpr UINTN DeviceOptionsLogoByte = 3;
static constexpr UINT8 AlternateLogoValue = 1;
// PlatformBootTimeout's "not set" value (it leaves Timeout alone) is no delay.
static constexpr UINT16 BootTimeoutNotSet = 0xFFFF;
static constexpr UINTN MicrosecondsPerSecond = 1000000;

// Located by the stage and kept for the rest of the boot.
static SETUP_ACCESS_PROTOCOL *gSetupAccess = NULL;

VOID ResetSecurityStageState(VOID) {
  gSetupAccess = NULL;
  ResetStartupDelayBanner();
  ResetVersionMismatchNotice();
}

// BootLogoFile, or NULL when the setting is missing or shorter than a GUID.
static const EFI_GUID *BootLogoFile(VOID) {
  UINTN Size = 0;
  VOID *Value = GetPlatformSettingPtr(BootLogoFileToken, &Size);
  return Value != NULL && Size >= sizeof(EFI_GUID) ? static_cast<const EFI_GUID *>(Value) : NULL;
}

static BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  static constexpr EFI_GUID Zero = {};
  return Guid == NULL || CompareGuid(Guid, &Zero);
}

// Picks the logo: the alternate one when QX_DeviceOptions asks for it, and
// a default file name when the platform gave none.
static VOID ChooseBootLogo(VOID) {
  UINT8 LogoChoice = 0;
  BOOLEAN Alternate = ReadPlatformVariableByte(QxDeviceOptionsName, &PlatformSettingsVariableGuid,
                                               PlatformVariableAnySize, DeviceOptionsLogoByte, &LogoChoice) &&
                      LogoChoice == AlternateLogoValue;
  if (Alternate) {
    // Without the setting the logo is simply centred.
    (VOID) SetPlatformSettingBool(AlternateLogoSelectedToken, TRUE);
  }
  if (IsZeroGuid(BootLogoFile())) {
    // Without the setting there is no logo file to name; ShowBootLogo copes.
    (VOID) SetPlatformSettingPtr(BootLogoFileToken, sizeof(EFI_GUID),
                                 Alternate ? &AlternateBootLogoFileGuid : &DefaultBootLogoFileGuid);
  }
}

static VOID RunStartupDelay(VOID) {
  UINT16 Seconds = GetPlatformSetting16(PlatformBootTimeoutToken);
  if (Seconds == 0 || Seconds == BootTimeoutNotSet) {
    return;
  }
  ShowStartupDelayBanner();
  (VOID) gBS->Stall(static_cast<UINTN>(Seconds) * MicrosecondsPerSecond);  // a short delay is still a delay
  EraseStartupDelayBanner();
}

VOID RunSecurityAndUpdateSteps(VOID) {
  ChooseBootLogo();
  // A missing or malformed logo only leaves the screen blank.
  (VOID) ShowBootLogo(BootLogoFile());
  RunUpdateChecks();
  if (gSetupAccess == NULL) {
    gSetupAccess = static_cast<SETUP_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&SetupAccessProtocolGuid));
  }
  if (gSetupAccess != NULL) {
    (VOID) gSetupAccess->SecurityStage();  // told only; its answer is not used
  }
  ProcessTpm12PhysicalPresence();
  ProcessTpm2PhysicalPresence();
  ProcessSecureBootRequest();
  SignalProtocolInstall(&PostSecurityStepsGuid);
  if (GetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, DeferredResetRequestToken) && IsPlatformResetAllowed()) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  SignalProtocolInstall(&PreStartupDelayGuid);
  RunStartupDelay();
}
