/*
 * Converts between load-option numbers and the names of their variables. One routine writes the
 * names, as a prefix plus fixed-width hexadecimal digits. The reverse direction takes the type
 * from the first character alone, which also decides where the digits start.
 */
#include "driver/bootopt/LoadOptionName.h"

#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/BdsCompiler.h"

static constexpr CHAR16 BootPrefix[] = u"Boot";
static constexpr CHAR16 DriverPrefix[] = u"Driver";
static constexpr UINTN OptionDigits = 4;
static constexpr UINTN ParkedDigits = 8;

static VOID WriteName(CHAR16 (&Name)[LoadOptionNameLength], const CHAR16 *Prefix, UINT64 Value, UINTN Digits) {
  constexpr CHAR16 HexDigits[] = u"0123456789ABCDEF";
  UINTN Length = StrLen(Prefix);
  // The strict comparison leaves room for the NUL: "Boot" with 8 digits makes 12, below 13.
  BDS_ASSERT(Length + Digits < LoadOptionNameLength);
  // Every prefix and digit count this file passes fits the name.
  (VOID) StrCpyS(Name, LoadOptionNameLength, Prefix);
  for (UINTN Index = 0; Index < Digits; Index++) {
    // Highest digit first: for 0x001A and 4 digits the shifts 12, 8, 4, 0 give 0, 0, 1, A.
    Name[Length + Index] = HexDigits[(Value >> (4 * (Digits - 1 - Index))) & 0xF];
  }
  Name[Length + Digits] = 0;
}

static UINTN HexDigitValue(CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') {
    return Character - u'0';
  }
  if (Character >= u'A' && Character <= u'F') {
    return Character - u'A' + 10;
  }
  return 0;
}

VOID LoadOptionVariableName(CHAR16 (&Name)[LoadOptionNameLength], UINT32 Type, UINTN Number) {
  // The mask turns LoadOptionNumberUnassigned (0x10000) into 0000, so assign a number before
  // naming the option.
  WriteName(Name, Type == LoadOptionTypeBoot ? BootPrefix : DriverPrefix, Number & 0xFFFF, OptionDigits);
}

VOID ParkedBootOptionName(CHAR16 (&Name)[LoadOptionNameLength], UINTN Number) {
  WriteName(Name, BootPrefix, Number & 0xFFFFFFFFu, ParkedDigits);
}

const CHAR16 *LoadOptionOrderName(UINT32 Type) { return Type == LoadOptionTypeBoot ? u"BootOrder" : u"DriverOrder"; }

UINT32 LoadOptionTypeFromName(const CHAR16 *Name) {
  return Name != NULL && Name[0] == u'B' ? LoadOptionTypeBoot : LoadOptionTypeDriver;
}

UINTN LoadOptionNumberFromName(const CHAR16 *Name) {
  if (Name == NULL) {
    return 0;
  }
  UINTN Start = LoadOptionTypeFromName(Name) == LoadOptionTypeBoot ? StrLen(BootPrefix) : StrLen(DriverPrefix);
  // Stop at the NUL: a short name must not make us read past its end.
  UINTN Available = StrnLenS(Name, Start + OptionDigits);
  UINTN Number = 0;
  for (UINTN Index = Start; Index < Start + OptionDigits; Index++) {
    // Missing digits still shift the number: "Boot1A" has Available 6 and yields 0x1A00, not 0x1A.
    Number = Number * 16 + (Index < Available ? HexDigitValue(Name[Index]) : 0);
  }
  return Number;
}
