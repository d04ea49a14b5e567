// The UEFI architected variables the main sequence publishes and checks:
// what the firmware supports, the platform defaults for HwErrRecSupport and
// Timeout, the language variables, and BootOptionSupport.
#pragma once

#include <uefi/Uefi.h>

// Before any boot work: OsIndicationsSupported, the OsIndications check,
// HwErrRecSupport, Timeout, PlatformLangCodes and PlatformLang, in that order.
VOID InitializeArchitectedVariables(VOID);

// After the hot-key stage: undoes a Timeout override left by an earlier boot
// and writes BootOptionSupport.
VOID UpdateTimeoutAndBootOptionSupport(VOID);
