// The image entry point. It boots nothing: it records the firmware context,
// detects the TPM interface, registers the TPM string package list, lets the
// platform fill its hooks and publishes EFI_BDS_ARCH_PROTOCOL, whose Entry the
// DXE core calls once every driver has been dispatched.

#include <uefi/Uefi.h>

#include "driver/core/BdsEntry.h"
#include "driver/core/DriverState.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/TpmInterface.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/platform/PlatformInit.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

static EFI_BDS_ARCH_PROTOCOL gBdsArchProtocol = {BdsEntry};

extern "C" __attribute__((visibility("default"))) EFI_STATUS EFIAPI BdsDriverEntryPoint(EFI_HANDLE ImageHandle,
                                                                                        EFI_SYSTEM_TABLE *SystemTable) {
  InitializeDriverGlobals(ImageHandle, SystemTable);
  InitializeDriverState();
  DetectTpmInterface();
  gFirmwareContext.PhysicalPresenceStrings =
      RegisterStringPackages(&TpmPpStringsGuid, gImageHandle, TpmPpStrings, static_cast<const UINT8 *>(NULL));
  // The platform's hooks are optional: the boot runs without them.
  (VOID) FillPlatformBdsHooks();

  EFI_HANDLE Handle = NULL;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiBdsArchProtocolGuid, &gBdsArchProtocol,
                                                static_cast<VOID *>(NULL));
}
