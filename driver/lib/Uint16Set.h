// A set of 16-bit numbers (option numbers, string ids) with constant-time
// membership, so that walks over one list asking about another stay linear.
#pragma once

#include <uefi/Uefi.h>

struct UINT16_SET {
  UINT8 Bits[0x10000 / 8];
};

// An empty set from the pool, or NULL when out of memory. Caller frees with
// FreePool.
UINT16_SET *AllocateUint16Set(VOID);

VOID Uint16SetAdd(UINT16_SET *Set, UINT16 Number);
VOID Uint16SetRemove(UINT16_SET *Set, UINT16 Number);
BOOLEAN Uint16SetHas(const UINT16_SET *Set, UINT16 Number);
