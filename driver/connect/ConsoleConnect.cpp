#include "driver/connect/ConsoleConnect.h"

EFI_STATUS ConnectConsoleVariable(UINTN Kind) {
  if (Kind > ConsoleKindErrOut) {
    return EFI_INVALID_PARAMETER;
  }
  // Stage not built yet: nothing is connected.
  return EFI_NOT_FOUND;
}

VOID ConnectAllConsoles(VOID) {
  // Stage not built yet: the consoles the firmware published stay as they are.
}
