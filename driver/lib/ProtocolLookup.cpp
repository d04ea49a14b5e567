/*
 * Asks the boot services for protocol interfaces. One routine returns the interface found, the
 * other discards it and reports only whether the handle has one.
 */
#include "driver/lib/ProtocolLookup.h"

#include "driver/lib/DriverGlobals.h"

VOID *LocateOptionalProtocol(const EFI_GUID *Protocol) {
  VOID *Interface = NULL;
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(Protocol, NULL, &Interface))) {
    return NULL;
  }
  return Interface;
}

BOOLEAN HandleHasProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  VOID *Interface = NULL;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, Protocol, &Interface)) ? TRUE : FALSE;
}
