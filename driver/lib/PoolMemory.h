// Boot-services-data pool buffers. Every buffer the driver hands around comes
// from here; each routine that returns one names who frees it.
#pragma once

#include <uefi/Uefi.h>

// Returns a new buffer of Size bytes with undefined content, or NULL when the
// pool is exhausted or the boot services are not available.
// Caller frees with FreePool.
VOID *AllocatePool(UINTN Size);

// As AllocatePool, with the buffer cleared to zero. Caller frees with FreePool.
VOID *AllocateZeroPool(UINTN Size);

// Returns a new buffer holding a copy of the Size bytes at Source, or NULL
// when Source is NULL or the pool is exhausted. Caller frees with FreePool.
VOID *AllocateCopyPool(UINTN Size, const VOID *Source);

// Returns a new buffer of NewSize bytes holding the first min(OldSize,
// NewSize) bytes of OldBuffer (the rest cleared), and frees OldBuffer. A NULL
// OldBuffer behaves like AllocateZeroPool. When the allocation fails it
// returns NULL and OldBuffer stays valid and owned by the caller.
// Caller frees the result with FreePool.
VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);

// Returns Buffer to the pool. NULL is ignored.
VOID FreePool(VOID *Buffer);
