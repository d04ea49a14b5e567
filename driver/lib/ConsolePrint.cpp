/*
 * Formats a message into a stack buffer and hands it to a text console in a single OutputString
 * call. The two public routines only collect their arguments and pick the console;
 * ConsolePrintList does the work for both.
 */
#include "driver/lib/ConsolePrint.h"

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/Print.h"

static UINTN ConsolePrintList(const CHAR16 *Format, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut,
                              __builtin_va_list Arguments) {
  CHAR16 Buffer[ConsolePrintMaxLength + 1];
  // FormatStringList takes a size in bytes, not characters: 321 CHAR16 are 642 bytes, which leaves
  // 320 characters of text and the NUL.
  const UINTN Length = FormatStringList(Buffer, sizeof Buffer, Format, Arguments);
  if (TextOut == NULL || Length == 0) {
    return Length;
  }
  // A glyph the console cannot show is a warning, not a failed output.
  return EFI_ERROR(TextOut->OutputString(TextOut, Buffer)) ? 0 : Length;
}

UINTN ConsolePrint(const CHAR16 *Format, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, TextOut);
  const UINTN Length = ConsolePrintList(Format, TextOut, Arguments);
  __builtin_va_end(Arguments);
  return Length;
}

UINTN Print(const CHAR16 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  const UINTN Length = ConsolePrintList(Format, gST != NULL ? gST->ConOut : NULL, Arguments);
  __builtin_va_end(Arguments);
  return Length;
}
