/*
 * Runs the install notifications registered for a GUID, then removes the marker so no later lookup
 * finds it.
 */
#include "driver/platform/ProtocolSignal.h"

#include "driver/lib/DriverGlobals.h"

VOID SignalProtocolInstall(const EFI_GUID *Guid) {
  EFI_HANDLE Handle = NULL;
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, NULL))) {
    // Only the installation's notifications matter.
    (VOID) gBS->UninstallProtocolInterface(Handle, Guid, NULL);
  }
}
