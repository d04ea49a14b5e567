/*
 * Expands a format string into a bounded buffer in one pass from left to right. FormatStringList
 * parses each directive into a DIRECTIVE, takes the matching argument and passes it to one of the
 * Put routines. They all write through the same PRINT_OUTPUT, which drops what does not fit, so
 * they need no bounds checks of their own. Its Count is both the next write position and the value
 * returned at the end.
 */
#include "driver/lib/Print.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"

// Widths beyond this are outside data gone wrong; they are held here so the
// width arithmetic cannot overflow (the buffer cuts the output anyway).
static constexpr UINTN MaxWidth = 0x10000;

// Writes characters into the caller's buffer and counts them; once the
// buffer is full everything further is dropped.
struct PRINT_OUTPUT {
  CHAR16 *Buffer;
  UINTN Capacity;  // characters, the NUL excluded
  // Never grows past Capacity, so Buffer[Count] is still inside the buffer when the closing NUL is
  // stored there.
  UINTN Count;

  void Put(CHAR16 Character) {
    if (Count < Capacity) {
      Buffer[Count++] = Character;
    }
  }
  void Repeat(CHAR16 Character, UINTN Times) {
    // Testing Count as well ends the loop as soon as the buffer is full, so a huge width costs no
    // more than the room that is left.
    for (UINTN Index = 0; Index < Times && Count < Capacity; Index++) {
      Put(Character);
    }
  }
  BOOLEAN Full() const { return Count >= Capacity; }
};

// The modifiers of one directive, in the order the parser accepts them between the percent sign
// and the conversion.
struct DIRECTIVE {
  BOOLEAN ZeroPad;
  UINTN Width;
  BOOLEAN Long;
};

// The two overloads let the PutString template choose the length routine by character type.
static UINTN BoundedLength(const CHAR16 *String) { return StrnLenS(String, MaxPrintStringLength); }
static UINTN BoundedLength(const CHAR8 *String) { return AsciiStrnLenS(String, MaxPrintStringLength); }

template <typename CHAR_TYPE>
static VOID PutString(PRINT_OUTPUT &Out, const CHAR_TYPE *String, UINTN Width) {
  UINTN Length = BoundedLength(String);
  // Tested before subtracting because the lengths are unsigned. Width 5 with "abc" gives two
  // spaces; a string longer than the width is written whole, not cut to it.
  if (Width > Length) {
    Out.Repeat(u' ', Width - Length);
  }
  for (UINTN Index = 0; Index < Length && !Out.Full(); Index++) {
    // ASCII arguments are widened byte for byte (CHAR8 may be signed).
    if constexpr (sizeof(CHAR_TYPE) == sizeof(UINT8)) {
      Out.Put(static_cast<CHAR16>(static_cast<UINT8>(String[Index])));
    } else {
      Out.Put(static_cast<CHAR16>(String[Index]));
    }
  }
}

// Digits of Value in Base (10 or 16), most significant first, into Digits;
// returns their number.
static UINTN ToDigits(UINT64 Value, UINT32 Base, CHAR16 *Digits) {
  static const CHAR16 Symbols[] = u"0123456789ABCDEF";
  // Twenty digits are enough for the largest UINT64 in decimal, 18446744073709551615; base 16
  // needs at most sixteen.
  CHAR16 Reversed[20];
  UINTN Count = 0;
  // The body runs once before the test, so zero yields the single digit 0. Digits come out lowest
  // first and are turned round below.
  do {
    Reversed[Count++] = Symbols[Value % Base];
    Value /= Base;
  } while (Value != 0);
  for (UINTN Index = 0; Index < Count; Index++) {
    Digits[Index] = Reversed[Count - 1 - Index];
  }
  return Count;
}

static VOID PutNumber(PRINT_OUTPUT &Out, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base, const DIRECTIVE &Directive) {
  CHAR16 Digits[20];
  UINTN Length = ToDigits(Magnitude, Base, Digits);
  UINTN Used = Length + (Negative ? 1 : 0);
  // The sign counts towards the width. For -5 with width 4, Used is 2 and Pad is 2, giving "  -5"
  // with spaces or "-005" with zeros, since spaces go before the sign and zeros after it.
  UINTN Pad = Directive.Width > Used ? Directive.Width - Used : 0;
  if (!Directive.ZeroPad) {
    Out.Repeat(u' ', Pad);
  }
  if (Negative) {
    Out.Put(u'-');
  }
  if (Directive.ZeroPad) {
    Out.Repeat(u'0', Pad);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Out.Put(Digits[Index]);
  }
}

static VOID PutHex(PRINT_OUTPUT &Out, UINT64 Value, UINTN Width) {
  DIRECTIVE Fixed = {TRUE, Width, FALSE};
  PutNumber(Out, Value, FALSE, 16, Fixed);
}

// The GUID's fields are little-endian in memory and the argument need not be
// aligned.
static VOID PutGuid(PRINT_OUTPUT &Out, const EFI_GUID *Guid) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Guid);
  PutHex(Out, ReadUnaligned32(Bytes), 8);
  Out.Put(u'-');
  PutHex(Out, ReadUnaligned16(Bytes + 4), 4);
  Out.Put(u'-');
  PutHex(Out, ReadUnaligned16(Bytes + 6), 4);
  Out.Put(u'-');
  // From here on the GUID is an array of single bytes, printed in memory order with no swapping.
  PutHex(Out, Bytes[8], 2);
  PutHex(Out, Bytes[9], 2);
  Out.Put(u'-');
  for (UINTN Index = 10; Index < 16; Index++) {
    PutHex(Out, Bytes[Index], 2);
  }
}

static VOID PutLiteral(PRINT_OUTPUT &Out, const CHAR16 *From, const CHAR16 *To) {
  for (const CHAR16 *Cursor = From; Cursor < To; Cursor++) {
    Out.Put(*Cursor);
  }
}

UINTN FormatStringList(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, __builtin_va_list Arguments) {
  if (Buffer == NULL || BufferSize < sizeof(CHAR16)) {
    return 0;
  }
  // The division drops an odd last byte, and the 1 is the NUL's place: 10 or 11 bytes both give a
  // Capacity of 4.
  PRINT_OUTPUT Out = {Buffer, BufferSize / sizeof(CHAR16) - 1, 0};
  const CHAR16 *Cursor = Format != NULL ? Format : u"";
  CHAR16 Previous = 0;
  while (*Cursor != 0 && !Out.Full()) {
    if (*Cursor == u'\n') {
      if (Previous != u'\r') {
        Out.Put(u'\r');
      }
      Out.Put(u'\n');
      Previous = *Cursor++;
      continue;
    }
    if (*Cursor != u'%') {
      Out.Put(*Cursor);
      Previous = *Cursor++;
      continue;
    }

    // Remembers the percent sign, so that a sequence that turns out not to be a directive can be
    // copied out unchanged.
    const CHAR16 *Start = Cursor++;
    DIRECTIVE Directive = {FALSE, 0, FALSE};
    if (*Cursor == u'0') {
      Directive.ZeroPad = TRUE;
      Cursor++;
    }
    // Only the first zero is the padding flag; later digits belong to the width. "%016lx" sets
    // ZeroPad, then reads 16, then the l.
    while (*Cursor >= u'0' && *Cursor <= u'9') {
      Directive.Width = Directive.Width * 10 + static_cast<UINTN>(*Cursor - u'0');
      if (Directive.Width > MaxWidth) {
        Directive.Width = MaxWidth;
      }
      Cursor++;
    }
    if (*Cursor == u'l') {
      Directive.Long = TRUE;
      Cursor++;
    }
    CHAR16 Conversion = *Cursor;
    // If the format ends inside a directive, the cursor stays on the NUL, so the outer loop stops
    // there instead of running past the end.
    if (Conversion != 0) {
      Cursor++;
    }
    // Previous follows characters of the format only. A line feed right after a directive
    // therefore gets its own CR, whatever the argument ended with.
    Previous = 0;
    switch (Conversion) {
      case u's': {
        const CHAR16 *String = __builtin_va_arg(Arguments, const CHAR16 *);
        PutString(Out, String != NULL ? String : u"<null string>", Directive.Width);
        break;
      }
      case u'a': {
        const CHAR8 *String = __builtin_va_arg(Arguments, const CHAR8 *);
        if (String != NULL) {
          PutString(Out, String, Directive.Width);
        } else {
          PutString(Out, u"<null string>", Directive.Width);
        }
        break;
      }
      case u'c': {
        CHAR16 Character = static_cast<CHAR16>(__builtin_va_arg(Arguments, int));
        if (Directive.Width > 1) {
          Out.Repeat(u' ', Directive.Width - 1);
        }
        Out.Put(Character);
        break;
      }
      case u'd': {
        // Only the chosen branch of the conditional is evaluated, so exactly one argument is
        // taken, with the type the caller passed. Reading the wrong size could misplace every
        // later argument.
        INT64 Value = Directive.Long ? __builtin_va_arg(Arguments, INT64) : __builtin_va_arg(Arguments, int);
        // The magnitude is taken in unsigned arithmetic, so the most negative
        // value prints too.
        UINT64 Magnitude = Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
        PutNumber(Out, Magnitude, Value < 0, 10, Directive);
        break;
      }
      case u'x':
      case u'X': {
        UINT64 Value = Directive.Long ? __builtin_va_arg(Arguments, UINT64) : __builtin_va_arg(Arguments, UINT32);
        if (Conversion == u'X') {
          Directive.ZeroPad = TRUE;
        }
        PutNumber(Out, Value, FALSE, 16, Directive);
        break;
      }
      case u'g': {
        const EFI_GUID *Guid = __builtin_va_arg(Arguments, const EFI_GUID *);
        if (Guid != NULL) {
          PutGuid(Out, Guid);
        } else {
          PutString(Out, u"<null guid>", 0);
        }
        break;
      }
      case u'%':
        // A difference of 2 means nothing stood between the two percent signs. "%5%" gives 3 and
        // is written as it stands.
        if (Cursor - Start == 2) {
          Out.Put(u'%');
        } else {
          PutLiteral(Out, Start, Cursor);
        }
        break;
      default:
        // Not a directive of this routine: written as it stands, and no
        // argument is taken for it.
        PutLiteral(Out, Start, Cursor);
        break;
    }
  }
  Buffer[Out.Count] = 0;
  return Out.Count;
}

UINTN FormatString(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  UINTN Count = FormatStringList(Buffer, BufferSize, Format, Arguments);
  __builtin_va_end(Arguments);
  return Count;
}
