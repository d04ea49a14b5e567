// Registering the driver's string package lists with the HII database.
#pragma once

#include <uefi/Uefi.h>

// Builds one package list from the StringPackageArrays given after
// DeviceHandle (a NULL-terminated argument list of const UINT8 *): the
// 16-byte ListGuid, the UINT32 PackageLength (24 + the sum of each array's
// ArrayLength - 4), the packages of every array in argument order, and the
// END package header. Registers it with NewPackageList (DeviceHandle may be
// NULL) and frees the buffer.
// Returns the new HII handle, or NULL when ListGuid is NULL, no HII database
// was located, the first array is NULL, the packages add up to nothing, an
// array's ArrayLength is below 4, the list would not fit its 32-bit length,
// the buffer cannot be allocated or NewPackageList fails. The caller removes
// the list with RemovePackageList when it drops it.
EFI_HII_HANDLE RegisterStringPackages(const EFI_GUID *ListGuid, EFI_HANDLE DeviceHandle, ...);
