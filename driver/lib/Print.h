// The driver's one formatted-print routine: formats into a caller-given UCS-2
// buffer, always NUL-terminated and cut to fit.
//
// Directives:
//   %s   UCS-2 string (const CHAR16 *); NULL prints "<null string>"
//   %a   ASCII string (const CHAR8 *), widened; NULL prints "<null string>"
//   %c   one UCS-2 character (passed as int, as C promotes CHAR16)
//   %d   signed decimal of an int; %ld of an INT64
//   %x   hexadecimal of a UINT32 with the digits 0-9 and A-F, no prefix;
//        %lx of a UINT64
//   %X   as %x (and %lX as %lx), always zero-padded to the width
//   %g   a GUID (const EFI_GUID *) as 8-4-4-4-12 upper-case hexadecimal;
//        NULL prints "<null guid>"
//   %%   a percent sign
// A width (decimal) may stand between '%' and the conversion; a leading '0'
// pads numbers with zeros instead of spaces ("%02x", "%08x", "%016lx",
// "%04d": a sign stays in front of the zeros). Strings and characters are
// padded with spaces on the left. A directive of any other shape is written
// as it stands. A line feed of the format is written as CR LF; a CR LF the
// format already holds stays CR LF. Characters of the arguments are written
// as they are.
// String arguments are never read beyond MaxPrintStringLength characters.
#pragma once

#include <uefi/Uefi.h>

inline constexpr UINTN MaxPrintStringLength = 1000000;

// Formats into Buffer, which holds BufferSize bytes (an odd last byte is not
// used). Returns the number of characters written before the NUL. Writes
// nothing and returns 0 when Buffer is NULL or BufferSize is below 2
// (no room for the NUL); a NULL Format formats as the empty string.
UINTN FormatString(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// FormatString with the arguments as a variable argument list, for routines
// that hand their own arguments on. Arguments is consumed, not ended.
UINTN FormatStringList(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, __builtin_va_list Arguments);
