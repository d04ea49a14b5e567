// The security and update steps of the main sequence: boot logo, update and
// version checks, TPM physical presence, secure-boot requests, startup delay.
#pragma once

#include <uefi/Uefi.h>

// Not built: does nothing.
VOID RunSecurityAndUpdateSteps(VOID);
