// Providers of the console overrides of the platform stage.
#pragma once

#include <uefi/Uefi.h>

// "ConOut"/"ErrOut" while the platform mode flag is set: drops every
// serial-port instance and, unless the first boot option is a USB one,
// every USB instance. *Value becomes a new pool path (NULL, *Size 0, when
// nothing is left); the old value stays the caller's to free, as
// OverrideGlobalVariable does. Nothing happens for a NULL pointer.
VOID FilterConsolePaths(VOID **Value, UINTN *Size);

// The remote console's "ConIn": empty.
VOID EmptyConsoleProvider(VOID **Value, UINTN *Size);
