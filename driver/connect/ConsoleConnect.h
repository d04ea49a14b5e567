// Starting the consoles named by the console variables: connecting their
// devices (pruning instances that cannot be connected) and publishing the
// consoles found in the system table.
#pragma once

#include <uefi/Uefi.h>

#include "driver/connect/ConsoleVariables.h"
#include "driver/lib/BdsCompiler.h"

// Connects every instance of the console variable of Kind (ConIn, ConOut or
// ErrOut): USB class and USB WWID instances through the USB host
// controllers (never pruned), display paths up to their display controller,
// other instances as they stand; an instance that cannot be connected is
// removed from the variable, unless its device is there and failed to start
// (IsFailedStartStatus: it is kept for the next boot). For ConOut without any
// graphics output, the first VGA controller is brought up, but not when that
// cannot be known (an instance could not be copied, or the handle search
// failed for lack of memory). EFI_SUCCESS when anything was
// connected, EFI_NOT_FOUND when nothing was, EFI_UNSUPPORTED when the
// variable is absent or not a device path, EFI_INVALID_PARAMETER for a Kind
// above ConsoleKindErrOut.
BDS_NODISCARD EFI_STATUS ConnectConsoleVariable(UINTN Kind);

// Connects ConOut, ConIn and ErrOut, in that order, then points the system
// table's console entries at the first device of each variable that carries
// the console protocol, recomputing the table's CRC32 when one changed.
VOID ConnectAllConsoles(VOID);

// Keeps *Handle/*Interface when the handle still carries Protocol with the
// same interface (FALSE). Otherwise takes the first instance of variable
// Name whose device carries Protocol, stores its handle and interface, sets
// mode 0 on a text output without a mode, and returns TRUE. FALSE when the
// variable is absent or names no such device.
BOOLEAN UpdateSystemTableConsole(const CHAR16 *Name, const EFI_GUID *Protocol, EFI_HANDLE *Handle, VOID **Interface);
