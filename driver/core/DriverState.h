// The driver-wide state every subsystem keeps between calls, dropped and
// recorded afresh at each entry.
#pragma once

#include <uefi/Uefi.h>

// The step of the image entry point after InitializeDriverGlobals: every
// subsystem forgets what it kept (so a second machine powered on in the same
// address space inherits nothing), the hooks by which lower subsystems reach
// higher ones are set, and the firmware context is recorded afresh
// (InitializeFirmwareContext).
VOID InitializeDriverState(VOID);
