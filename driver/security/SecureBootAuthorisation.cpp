#include "driver/security/SecureBootAuthorisation.h"

VOID ShowSecureBootViolation(VOID) {
  // Stage not built yet: no notice is shown.
}
