// Starting the consoles named by the console variables.
#pragma once

#include <uefi/Uefi.h>

// Console kinds: the index of "ConIn", "ConOut" and "ErrOut".
inline constexpr UINTN ConsoleKindConIn = 0;
inline constexpr UINTN ConsoleKindConOut = 1;
inline constexpr UINTN ConsoleKindErrOut = 2;

// Connects the devices of one console variable. EFI_SUCCESS when anything
// was connected; EFI_INVALID_PARAMETER for a kind above ConsoleKindErrOut.
EFI_STATUS ConnectConsoleVariable(UINTN Kind);

// Connects "ConOut", "ConIn" and "ErrOut" and publishes the consoles found
// in the system table.
VOID ConnectAllConsoles(VOID);
