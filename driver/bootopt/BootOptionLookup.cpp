/*
 * Matches by content: the option's own number is tried first with a single load, and the whole
 * list is loaded only when that fails or differs.
 */
#include "driver/bootopt/BootOptionLookup.h"

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/lib/BaseString.h"

static BOOLEAN HoldsSameOption(const BDS_LOAD_OPTION *Stored, const BDS_LOAD_OPTION *Option) {
  return StrCmp(Stored->Description, Option->Description) == 0 &&
         IsSameDevicePath(Stored->FilePath, Option->FilePath) &&
         IsSameBuffer(Stored->OptionalData, Stored->OptionalDataSize, Option->OptionalData, Option->OptionalDataSize);
}

UINTN FindBootOptionNumber(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return LoadOptionNumberUnassigned;
  }
  if (Option->OptionNumber != LoadOptionNumberUnassigned) {
    BDS_LOAD_OPTION Stored;
    // The number alone proves nothing, since the variable under it may now hold a different
    // option, so the contents are compared too.
    if (!EFI_ERROR(LoadBootOptionByNumber(Option->OptionNumber, &Stored))) {
      BOOLEAN Same = HoldsSameOption(&Stored, Option);
      FreeLoadOption(&Stored);
      if (Same) {
        return Option->OptionNumber & 0xFFFF;
      }
    }
  }

  UINTN Count = 0;
  BDS_LOAD_OPTION *Stored = GetLoadOptions(&Count, LoadOptionTypeBoot, FALSE);
  INTN Index = FindLoadOption(Option, Stored, Count, FALSE);
  // The number is copied out before the array holding it is freed; a negative index means no
  // match.
  UINTN Number = Index >= 0 ? Stored[Index].OptionNumber : LoadOptionNumberUnassigned;
  (VOID) FreeLoadOptions(Stored, Count);  // EFI_NOT_FOUND only when there was no array
  return Number;
}
