// Overflow-checked arithmetic for sizes taken from outside data.
#pragma once

#include <uefi/Uefi.h>

// *Result = A + B. Returns FALSE (and sets *Result to 0) on overflow.
BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result);

// *Result = A - B. Returns FALSE (and sets *Result to 0) when B > A.
BOOLEAN SafeSubUintn(UINTN A, UINTN B, UINTN *Result);

// *Result = A * B. Returns FALSE (and sets *Result to 0) on overflow.
BOOLEAN SafeMultUintn(UINTN A, UINTN B, UINTN *Result);
