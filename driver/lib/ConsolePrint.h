// Formatted text on a console: the print routine of the POST notices and of
// every screen the driver writes line by line.
#pragma once

#include <uefi/Uefi.h>

// At most this many characters reach the console per call; the rest is cut.
inline constexpr UINTN ConsolePrintMaxLength = 320;

// Formats Format and the arguments (the directives of FormatString) into a
// buffer of ConsolePrintMaxLength + 1 characters and, when TextOut is not
// NULL and the text is not empty, writes it with TextOut->OutputString.
// Returns the number of characters formatted, or 0 when the output failed.
UINTN ConsolePrint(const CHAR16 *Format, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut, ...);

// ConsolePrint to the system table's ConOut (0 when there is none).
UINTN Print(const CHAR16 *Format, ...);
