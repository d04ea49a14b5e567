// Sorting key/value pairs without reordering equal keys, in N log N.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Sorts Keys ascending and moves Values[i] with Keys[i]; pairs with equal
// keys keep their order. Returns EFI_INVALID_PARAMETER for NULL arrays with
// Count > 0, EFI_OUT_OF_RESOURCES when the scratch buffer cannot be had
// (the arrays are then unchanged).
BDS_NODISCARD EFI_STATUS StableSortByKey(UINTN *Keys, UINT16 *Values, UINTN Count);
