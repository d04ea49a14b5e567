// Names of the load-option variables: "Boot####" and "Driver####" with four
// upper-case hexadecimal digits, the parked copies "Boot########" with eight,
// and the order variables.
#pragma once

#include <uefi/Uefi.h>

// Characters of the longest name ("Driver####" or "Boot########") with its NUL.
inline constexpr UINTN LoadOptionNameLength = 13;

// Writes "Boot####" (LoadOptionTypeBoot) or "Driver####" (any other type) for
// the low 16 bits of Number into Name.
VOID LoadOptionVariableName(CHAR16 (&Name)[LoadOptionNameLength], UINT32 Type, UINTN Number);

// Writes "Boot########" for the low 32 bits of Number into Name.
VOID ParkedBootOptionName(CHAR16 (&Name)[LoadOptionNameLength], UINTN Number);

// "BootOrder" for LoadOptionTypeBoot, "DriverOrder" for any other type.
const CHAR16 *LoadOptionOrderName(UINT32 Type);

// LoadOptionTypeBoot when Name starts with 'B', LoadOptionTypeDriver otherwise.
UINT32 LoadOptionTypeFromName(const CHAR16 *Name);

// The number in the four characters after "Boot" (Name starts with 'B') or
// "Driver" (otherwise), read as hexadecimal. Only '0'-'9' and 'A'-'F' count as
// digits; any other character, and any position past the end of Name, counts
// as 0. So "Boot000a" is 0 and a parked "Boot0000000A" is 0 as well.
UINTN LoadOptionNumberFromName(const CHAR16 *Name);
