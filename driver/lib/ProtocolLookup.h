// Looking up protocols the platform may or may not provide.
#pragma once

#include <uefi/Uefi.h>

// The first interface of Protocol, or NULL when none is installed or the
// boot services are not available.
VOID *LocateOptionalProtocol(const EFI_GUID *Protocol);

// TRUE when Handle carries Protocol.
BOOLEAN HandleHasProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol);
