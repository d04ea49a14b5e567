// Buffers for SMM requests, taken from the firmware's SMM communication
// region table (include/qx/SmmCommunicationRegion.h). Each allocation takes a
// whole free descriptor (entry 0 is never handed out) and marks it in the
// table itself. The table is outside data: a descriptor whose pages overflow,
// start at address 0 or wrap the address space is never handed out, and
// entries are walked with the table's own DescriptorSize (a size below the
// 40-byte descriptor makes the table unusable).
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// A zero-filled buffer of at least Size bytes in *Address: the first free
// descriptor from entry 1 on with room for Size, marked in use with Size.
// EFI_INVALID_PARAMETER for Size 0 or a NULL Address; EFI_OUT_OF_RESOURCES
// when no region fits or there is no table. The buffer is the firmware's;
// SmmRegionReset gives it back.
BDS_NODISCARD EFI_STATUS SmmRegionAllocate(UINTN Size, VOID **Address);

// SmmRegionAllocate, then Size bytes of Data copied in. Also
// EFI_INVALID_PARAMETER for a NULL Data.
BDS_NODISCARD EFI_STATUS SmmRegionAllocateCopy(const VOID *Data, UINTN Size, VOID **Address);

// Marks every descriptor from entry 1 on free (Type 7); their contents and
// size marks stay.
VOID SmmRegionReset(VOID);

// For every descriptor from entry 1 on that carries a size mark: zero-fills
// the marked size (never more than the region holds) and clears the mark
// (Attribute 0), so no answer stays behind in the regions.
VOID SmmRegionRelease(VOID);

// The first descriptor from entry 0 on that is free and larger than
// MinimumSize bytes; its start in *Address. EFI_NOT_FOUND when there is none
// or no table. Nothing is marked.
BDS_NODISCARD EFI_STATUS SmmRegionFindFree(UINTN MinimumSize, VOID **Address);
