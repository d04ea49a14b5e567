#include "driver/boot/FvApplication.h"

EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize) {
  // Stage not built yet: no application is started.
  return EFI_NOT_FOUND;
}

EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode) {
  if (LaunchCode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Stage not built yet: no application is started.
  return EFI_NOT_FOUND;
}
