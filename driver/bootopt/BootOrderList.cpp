/*
 * Looks up and removes option numbers in a packed boot list, working in place on the caller's
 * bytes through unaligned access. Removal relies on the lookup to reject a list whose stored count
 * is too large, which keeps its later copies inside the arrays.
 */
#include "driver/bootopt/BootOrderList.h"

#include "driver/lib/BaseMemory.h"

static UINTN ListCount(const UINT8 (&List)[BootOrderListSize]) {
  return ReadUnaligned16(List + BootOrderListCountOffset);
}

UINT16 BootOrderListOptionNumber(const UINT8 (&List)[BootOrderListSize], UINTN Slot) {
  return ReadUnaligned16(List + BootOrderListNumbersOffset + Slot * sizeof(UINT16));
}

// If a number is listed twice, the first slot wins, and a removal takes out only that one.
INTN BootOrderListSlotOf(const UINT8 (&List)[BootOrderListSize], UINT16 Number) {
  UINTN Count = ListCount(List);
  if (Count > BootOrderListSlots) {
    return -1;
  }
  for (UINTN Slot = 0; Slot < Count; Slot++) {
    if (BootOrderListOptionNumber(List, Slot) == Number) {
      return static_cast<INTN>(Slot);
    }
  }
  return -1;
}

BOOLEAN BootOrderListRemoveOption(UINT8 (&List)[BootOrderListSize], UINT16 Number) {
  INTN Found = BootOrderListSlotOf(List, Number);
  if (Found < 0) {
    return FALSE;
  }
  UINTN Slot = static_cast<UINTN>(Found);
  UINTN Count = ListCount(List);
  UINTN Later = Count - Slot - 1;

  UINT8 *Numbers = List + BootOrderListNumbersOffset;
  CopyMem(Numbers + Slot * sizeof(UINT16), Numbers + (Slot + 1) * sizeof(UINT16), Later * sizeof(UINT16));
  UINT8 *EntryEnabled = List + BootOrderListEntryEnabledOffset;
  CopyMem(EntryEnabled + Slot, EntryEnabled + Slot + 1, Later);

  UINT8 *Positions = List + BootOrderListPositionsOffset;
  // Positions are 1-based, slots 0-based. Removing slot 0 from positions 3, 1, 2 drops the 1,
  // leaving 3, 2, 0; lowering those above 0 gives 2, 1.
  UINT8 Removed = static_cast<UINT8>(Slot + 1);
  for (UINTN Place = 0; Place < Count; Place++) {
    if (Positions[Place] == Removed) {
      CopyMem(Positions + Place, Positions + Place + 1, Count - Place - 1);
      break;
    }
  }
  Positions[Count - 1] = 0;
  Count--;
  for (UINTN Place = 0; Place < Count; Place++) {
    if (Positions[Place] > Slot) {
      Positions[Place]--;
    }
  }
  WriteUnaligned16(List + BootOrderListCountOffset, static_cast<UINT16>(Count));
  return TRUE;
}
