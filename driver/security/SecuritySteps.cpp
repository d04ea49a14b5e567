#include "driver/security/SecuritySteps.h"

VOID RunSecurityAndUpdateSteps(VOID) {
  // Stage not built yet.
}
