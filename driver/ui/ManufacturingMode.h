// Manufacturing program mode: while the machine is in it, many steps skip
// their user interaction.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Asks member 0 of the platform's ManufacturingModeQuery; FALSE when the
// service cannot be located or its interface pointer is NULL.
BOOLEAN IsManufacturingProgramMode(VOID);

// Zeroes the ManufacturingRecordSize (11) bytes at Record and has
// GetManufacturingRecord (member 4) fill them. EFI_INVALID_PARAMETER for a
// NULL Record, the lookup failure (EFI_NOT_FOUND) when the service is
// missing, otherwise the service's status.
BDS_NODISCARD EFI_STATUS GetManufacturingRecord(UINT8 *Record);
