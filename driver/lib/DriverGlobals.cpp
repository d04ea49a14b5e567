/*
 * Holds the firmware pointers the rest of the driver shares. They are NULL until
 * InitializeDriverGlobals runs, a state the pool and variable helpers test for.
 */
#include "driver/lib/DriverGlobals.h"

// Constant-initialised: the driver has no global constructors.
EFI_HANDLE gImageHandle = NULL;
EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;

VOID InitializeDriverGlobals(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable != NULL ? SystemTable->BootServices : NULL;
  gRT = SystemTable != NULL ? SystemTable->RuntimeServices : NULL;
}
