// The service tables and image handle every part of the driver reaches the
// firmware through. They are set once by the image entry point (and by unit
// tests) before anything else of the driver runs, and only read afterwards.
#pragma once

#include <uefi/Uefi.h>

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Records ImageHandle, SystemTable and the system table's BootServices and
// RuntimeServices members. A NULL SystemTable clears all three table pointers.
VOID InitializeDriverGlobals(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
