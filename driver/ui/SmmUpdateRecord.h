// The platform's firmware-update record, fetched from the SMM record
// service.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

inline constexpr UINTN UpdateRecordSize = 0x1D;

// Zeroes the UpdateRecordSize bytes at Record and fills them with the
// record PlatformUpdateRecordGuid (as much of it as the service returned).
// EFI_INVALID_PARAMETER for a NULL Record, the region allocation error when
// no SMM region holds the record, EFI_NOT_FOUND when the request fails.
BDS_NODISCARD EFI_STATUS SmmRequestUpdateRecord(UINT8 *Record);
