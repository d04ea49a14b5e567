// Telling other firmware components that a point of the boot was reached:
// a marker protocol installed and uninstalled at once, which runs their
// installation notifications.
#pragma once

#include <uefi/Uefi.h>

// Installs Guid with a NULL interface on a new handle and uninstalls it
// again at once; the results are not used.
VOID SignalProtocolInstall(const EFI_GUID *Guid);
