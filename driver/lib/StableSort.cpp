/*
 * Sorts keys and their values together with a bottom-up merge sort. StableSortByKey merges
 * neighbouring runs from one pair of arrays into the other through MergeRuns, swaps the pairs and
 * repeats with runs twice as long.
 */
#include "driver/lib/StableSort.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

// Merges the sorted runs [Begin, Middle) and [Middle, End) of the source
// arrays into the same range of the target arrays; the left run wins ties.
static VOID MergeRuns(const UINTN *KeysFrom, const UINT16 *ValuesFrom, UINTN *KeysTo, UINT16 *ValuesTo, UINTN Begin,
                      UINTN Middle, UINTN End) {
  UINTN Left = Begin;
  UINTN Right = Middle;
  for (UINTN Out = Begin; Out < End; Out++) {
    // Right is read only while it is below End. The <= takes the left element on equal keys, which
    // is what keeps the sort stable.
    BOOLEAN TakeLeft = Left < Middle && (Right >= End || KeysFrom[Left] <= KeysFrom[Right]);
    UINTN From = TakeLeft ? Left++ : Right++;
    KeysTo[Out] = KeysFrom[From];
    ValuesTo[Out] = ValuesFrom[From];
  }
}

EFI_STATUS StableSortByKey(UINTN *Keys, UINT16 *Values, UINTN Count) {
  if (Count < 2) {
    return EFI_SUCCESS;
  }
  if (Keys == NULL || Values == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN KeyBytes = 0;
  UINTN ValueBytes = 0;
  UINTN ScratchBytes = 0;
  if (!SafeMultUintn(Count, sizeof(UINTN), &KeyBytes) || !SafeMultUintn(Count, sizeof(UINT16), &ValueBytes) ||
      !SafeAddUintn(KeyBytes, ValueBytes, &ScratchBytes)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // One block holds both scratch arrays. The keys come first, so the values start at a multiple of
  // sizeof(UINTN) and are aligned as well.
  auto *Scratch = static_cast<UINT8 *>(AllocatePool(ScratchBytes));
  if (Scratch == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN *KeysFrom = Keys;
  UINT16 *ValuesFrom = Values;
  auto *KeysTo = reinterpret_cast<UINTN *>(Scratch);
  auto *ValuesTo = reinterpret_cast<UINT16 *>(Scratch + KeyBytes);

  // Bottom-up: runs of Width double on every pass, the arrays swap roles.
  for (UINTN Width = 1; Width<Count; Width = Width> Count / 2 ? Count : Width * 2) {
    for (UINTN Begin = 0; Begin < Count; Begin += 2 * Width) {
      // Both bounds are clamped to Count. With Count 5 and Width 2, the pair at Begin 4 has Middle
      // and End 5: its right run is empty and the lone element is just copied across.
      UINTN Middle = Begin + Width < Count ? Begin + Width : Count;
      UINTN End = Middle + Width < Count ? Middle + Width : Count;
      MergeRuns(KeysFrom, ValuesFrom, KeysTo, ValuesTo, Begin, Middle, End);
    }
    UINTN *SwapKeys = KeysFrom;
    KeysFrom = KeysTo;
    KeysTo = SwapKeys;
    UINT16 *SwapValues = ValuesFrom;
    ValuesFrom = ValuesTo;
    ValuesTo = SwapValues;
  }
  // After an odd number of passes the sorted data sits in the scratch block. Count 5 takes passes
  // of width 1, 2 and 4, so it is copied back; Count 4 takes two and ends in the caller's arrays.
  if (KeysFrom != Keys) {
    CopyMem(Keys, KeysFrom, KeyBytes);
    CopyMem(Values, ValuesFrom, ValueBytes);
  }
  FreePool(Scratch);
  return EFI_SUCCESS;
}
