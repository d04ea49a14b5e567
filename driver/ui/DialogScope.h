// The bracket around every dialog the driver has the platform show: the
// platform's DialogScopeProtocol is told when a dialog begins and ends.
#pragma once

#include <uefi/Uefi.h>

// Calls BeginDialog(Guid) / EndDialog(Guid) of DialogScopeProtocol. The
// service is located on first use and kept for the boot; while it cannot be
// located both calls do nothing, and the next call tries again.
VOID BeginDialog(const EFI_GUID *Guid);
VOID EndDialog(const EFI_GUID *Guid);

// Forgets the located service (for the image entry point of a new power-on).
VOID ResetDialogScope(VOID);
