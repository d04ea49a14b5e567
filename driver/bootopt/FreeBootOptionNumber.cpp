/*
 * Finds the lowest unused option number by marking the listed numbers in a bitmap and scanning for
 * the first clear bit. The bitmap lives for one call and nothing is reserved, so a repeated call
 * gives the same number until the variables change.
 */
#include "driver/bootopt/FreeBootOptionNumber.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

static constexpr UINTN OptionNumberCount = 0x10000;

// Number 18 is bit 2 of byte 2; the 8192-byte map has room for every UINT16.
static VOID MarkTaken(UINT8 *Taken, UINT16 Number) { Taken[Number / 8] |= static_cast<UINT8>(1u << (Number % 8)); }

static BOOLEAN IsTaken(const UINT8 *Taken, UINTN Number) { return (Taken[Number / 8] & (1u << (Number % 8))) != 0; }

EFI_STATUS GetFreeBootOptionNumber(const CHAR16 *OrderName, UINTN *Number) {
  if (OrderName == NULL || Number == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // One bit per number keeps the search linear however long the order is.
  UINT8 *Taken = static_cast<UINT8 *>(AllocateZeroPool(OptionNumberCount / 8));
  if (Taken == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableAndSize(OrderName, &gEfiGlobalVariableGuid, &OrderSize));
  // An odd last byte is ignored: a size of 5 yields the numbers at offsets 0 and 2. A missing
  // variable marks nothing.
  for (UINTN Offset = 0; Order != NULL && Offset + sizeof(UINT16) <= OrderSize; Offset += sizeof(UINT16)) {
    MarkTaken(Taken, ReadUnaligned16(Order + Offset));
  }
  FreePool(Order);
  if (OrderName[0] == u'B') {
    UINTN BootNextSize = 0;
    UINT8 *BootNext = static_cast<UINT8 *>(GetVariableAndSize(u"BootNext", &gEfiGlobalVariableGuid, &BootNextSize));
    if (BootNext != NULL && BootNextSize >= sizeof(UINT16)) {
      MarkTaken(Taken, ReadUnaligned16(BootNext));
    }
    FreePool(BootNext);
  }

  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  for (UINTN Candidate = 0; Candidate < OptionNumberCount; Candidate++) {
    if (!IsTaken(Taken, Candidate)) {
      *Number = Candidate;
      Status = EFI_SUCCESS;
      break;
    }
  }
  FreePool(Taken);
  return Status;
}
