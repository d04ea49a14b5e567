// The outside services the UI helpers locate once and keep for the boot.
#pragma once

#include <uefi/Uefi.h>

// Forgets every kept service pointer and buffer address of driver/ui (dialog
// scope, SMM communication), so that a new power-on locates them afresh.
// Called by the image entry point.
VOID ResetUiServiceCaches(VOID);
