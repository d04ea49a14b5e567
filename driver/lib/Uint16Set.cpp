/*
 * Keeps set membership as one bit per number. The upper 13 bits of a number select the byte and
 * the lower 3 the bit: 0x1234 is bit 4 of byte 0x246. No 16-bit number can fall outside the array.
 */
#include "driver/lib/Uint16Set.h"

#include "driver/lib/PoolMemory.h"

static_assert(sizeof(UINT16_SET) == 8192, "one bit for each 16-bit number");

UINT16_SET *AllocateUint16Set(VOID) { return static_cast<UINT16_SET *>(AllocateZeroPool(sizeof(UINT16_SET))); }

VOID Uint16SetAdd(UINT16_SET *Set, UINT16 Number) { Set->Bits[Number >> 3] |= static_cast<UINT8>(1u << (Number & 7)); }

VOID Uint16SetRemove(UINT16_SET *Set, UINT16 Number) {
  Set->Bits[Number >> 3] &= static_cast<UINT8>(~(1u << (Number & 7)));
}

BOOLEAN Uint16SetHas(const UINT16_SET *Set, UINT16 Number) {
  return (Set->Bits[Number >> 3] & (1u << (Number & 7))) != 0 ? TRUE : FALSE;
}
