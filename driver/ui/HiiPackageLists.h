// Finding the package lists registered with the HII database again.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The handles of every registered package list whose GUID is ListGuid, in
// the order the database lists them, followed by a NULL entry; with ListGuid
// NULL, the handles of every registered list. Returns NULL when no HII
// database was located, ListPackageLists fails (no list registered at all
// included), the buffer cannot be allocated, or no list has that GUID.
// Caller frees the array with FreePool.
EFI_HII_HANDLE *FindHiiHandlesByListGuid(const EFI_GUID *ListGuid);

// Copies the package-list GUID of HiiHandle (the first 16 bytes of its
// export) to *Guid. Returns the status of the last ExportPackageLists call:
// EFI_SUCCESS with *Guid written, or its error (EFI_NOT_FOUND for a handle
// the database does not know). Also EFI_INVALID_PARAMETER for a NULL Guid,
// EFI_NOT_FOUND when no HII database was located or the export is shorter
// than a GUID, EFI_OUT_OF_RESOURCES when the export buffer cannot be
// allocated. *Guid is left alone on every failure.
BDS_NODISCARD EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE HiiHandle, EFI_GUID *Guid);
