// Secure-boot configuration changes confirmed at the keyboard, and the
// notice shown when a boot image fails authentication.
#pragma once

#include <uefi/Uefi.h>

// Tells the person at the machine that a boot image failed secure-boot
// authentication and waits for a key. Not built: shows nothing and returns
// at once.
VOID ShowSecureBootViolation(VOID);
