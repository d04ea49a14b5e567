// Overflow-checked arithmetic for sizes taken from outside data.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// *Result = A + B. Returns FALSE (and sets *Result to 0) on overflow.
BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result);

// *Result = A - B. Returns FALSE (and sets *Result to 0) when B > A.
BOOLEAN SafeSubUintn(UINTN A, UINTN B, UINTN *Result);

// *Result = A * B. Returns FALSE (and sets *Result to 0) on overflow.
BOOLEAN SafeMultUintn(UINTN A, UINTN B, UINTN *Result);

// *Result = A * B in 32 bits. EFI_INVALID_PARAMETER for a NULL Result;
// EFI_BUFFER_TOO_SMALL with *Result = 0xFFFFFFFF when the product does not
// fit; otherwise EFI_SUCCESS.
BDS_NODISCARD EFI_STATUS MultiplyUint32(UINT32 A, UINT32 B, UINT32 *Result);
