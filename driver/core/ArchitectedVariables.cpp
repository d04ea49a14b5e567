#include "driver/core/ArchitectedVariables.h"

VOID InitializeArchitectedVariables(VOID) {
  // Stage not built yet: no architected variable is written.
}

VOID UpdateTimeoutAndBootOptionSupport(VOID) {
  // Stage not built yet.
}
