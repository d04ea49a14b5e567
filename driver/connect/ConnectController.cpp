#include "driver/connect/ConnectController.h"

VOID ConnectAllControllers(VOID) {
  // Stage not built yet: controller connection comes with its own issue.
}

EFI_STATUS ConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle,
                             BOOLEAN Recursive) {
  // Stage not built yet: nothing is connected.
  return EFI_UNSUPPORTED;
}

EFI_STATUS ConnectUsbHostControllers(BOOLEAN Force) {
  // Stage not built yet: nothing is connected.
  return EFI_UNSUPPORTED;
}

BOOLEAN IsPlatformModeFlagSet(VOID) {
  // Stage not built yet: the flag reads as clear.
  return FALSE;
}
