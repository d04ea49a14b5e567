/*
 * Returns the driver's kept state to its starting point, one subsystem after another. The entry
 * point stores its string package handle in gFirmwareContext only after this has run, because the
 * context is recorded afresh here.
 */
#include "driver/core/DriverState.h"

#include "driver/boot/BootLoadOption.h"
#include "driver/bootopt/BootOptionCaches.h"
#include "driver/core/BdsEntry.h"
#include "driver/core/BootFailureScreen.h"
#include "driver/core/BootLoop.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/platform/PlatformCaches.h"
#include "driver/platform/PlatformInit.h"
#include "driver/security/SecureBootAuthorisation.h"
#include "driver/security/SecuritySteps.h"
#include "driver/ui/UiServiceCaches.h"

static VOID ResetMainSequenceState() {
  gConInConnectEvent = NULL;
  // The boot walk only ever sets this flag, so it has to be cleared here.
  gUefiDiskAttempted = FALSE;
  ResetBootFailureState();
}

VOID InitializeDriverState(VOID) {
  ResetUiServiceCaches();
  ResetBootOptionCaches();
  ResetPlatformCaches();
  ResetMainSequenceState();
  ResetSecurityStageState();
  ResetPlatformInit();
  gBootSecurityViolationHandler = ShowSecureBootViolation;
  InitializeFirmwareContext();
}
