// The maker's settings that shape a TPM confirmation: its TpmPolicy byte and
// whether the platform lets an operating system turn the TPM off or clear it.
#pragma once

#include <uefi/Uefi.h>

// TpmPolicy reads as exactly one byte of value 0: only the accept key is
// offered.
BOOLEAN IsTpmPolicyAcceptOnly(VOID);

// TpmPolicy reads as exactly one byte of value 2: requests that reach the
// confirmation screen are accepted without showing it.
BOOLEAN IsTpmPolicyAutoAccept(VOID);

// PlatformSupport reads as exactly 39 bytes and byte 25 is 1.
BOOLEAN IsTpmStateChangeAllowed(VOID);
