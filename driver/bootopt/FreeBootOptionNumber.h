// Choosing the number of a new boot or driver option.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// The smallest number from 0 up that order variable OrderName (an array of
// UINT16 in EFI_GLOBAL_VARIABLE) does not list and, for a name starting with
// 'B', that is not the BootNext value. Stored Boot#### variables the order
// does not list do not count as taken.
//  - EFI_INVALID_PARAMETER: OrderName or Number is NULL;
//  - EFI_OUT_OF_RESOURCES: every number up to 0xFFFF is taken, or no memory
//    for the search.
BDS_NODISCARD EFI_STATUS GetFreeBootOptionNumber(const CHAR16 *OrderName, UINTN *Number);
