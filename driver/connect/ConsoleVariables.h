// The console variables ("ConIn", "ConOut", "ErrOut" and their *Dev
// companions) as multi-instance device paths, and the override-with-backup
// of a global variable.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Console kinds: the index of each console variable. Only ConIn..ErrOut can
// be connected; all six can be edited.
inline constexpr UINTN ConsoleKindConIn = 0;
inline constexpr UINTN ConsoleKindConOut = 1;
inline constexpr UINTN ConsoleKindErrOut = 2;
inline constexpr UINTN ConsoleKindConInDev = 3;
inline constexpr UINTN ConsoleKindConOutDev = 4;
inline constexpr UINTN ConsoleKindErrOutDev = 5;
inline constexpr UINTN ConsoleKindCount = 6;

// The variable name of a console kind, NULL above ConsoleKindErrOutDev.
const CHAR16 *ConsoleVariableName(UINTN Kind);

// Removes RemovePath's matching instances from the variable of Kind and adds
// AddPath at the end unless it is already an instance (instances that partly
// match it go first), then writes the result (attributes 0x7 for ConIn,
// ConOut and ErrOut, 0x6 for the *Dev variables; an empty result deletes the
// variable). EFI_INVALID_PARAMETER for a Kind above ConsoleKindErrOutDev,
// EFI_UNSUPPORTED when AddPath and RemovePath are equal (both NULL
// included); otherwise the SetVariable status. When memory runs out while the
// path is edited, the variable is written back unchanged.
BDS_NODISCARD EFI_STATUS UpdateConsoleVariable(UINTN Kind, const EFI_DEVICE_PATH_PROTOCOL *AddPath,
                                               const EFI_DEVICE_PATH_PROTOCOL *RemovePath);

// Adds each of the Count paths to the variable of Kind as UpdateConsoleVariable
// adds one (NULL paths are skipped), in one write: the variable gets all of
// them or, when memory runs out or the write fails, keeps what it held.
// EFI_INVALID_PARAMETER for a Kind above ConsoleKindErrOutDev or NULL Paths
// with a Count; the read error of a variable that cannot be read; otherwise
// the SetVariable status.
BDS_NODISCARD EFI_STATUS AddConsoleInstances(UINTN Kind, const EFI_DEVICE_PATH_PROTOCOL *const *Paths, UINTN Count);

// A new multi-instance path holding the instances of Multi, in order, except
// those that match Single over the shorter of the two lengths (end nodes not
// counted). NULL for a NULL or invalid Multi, when every instance is dropped,
// or when the pool is exhausted; a copy of Multi for a NULL Single. Caller
// frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *RemoveMatchingInstances(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                  const EFI_DEVICE_PATH_PROTOCOL *Single);

// TRUE when some instance of Multi equals Single byte for byte over the
// instance's whole length, end node included.
BOOLEAN IsDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

// Gives the provider the current value of an overridden variable; it may
// replace *Value with a new pool buffer (which the caller then frees) and
// *Size with its size.
typedef VOID (*GLOBAL_VARIABLE_PROVIDER)(VOID **Value, UINTN *Size);

// With a Provider: overrides the global variable Name with what the provider
// returns, keeping its current value in Name + "Backup" and marking the
// override with Name + "Modify" (both in BackupNamespace); nothing happens
// while an override is already in force. Without a Provider: restores the
// backed-up value (deleting the variable when there was none) and removes
// both markers; nothing happens without an override in force. A Name longer
// than 13 characters, whose marker names would not fit their 20-character
// buffer, is left alone.
VOID OverrideGlobalVariable(const CHAR16 *Name, const EFI_GUID *BackupNamespace, GLOBAL_VARIABLE_PROVIDER Provider);
