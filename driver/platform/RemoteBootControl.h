// The platform's remote management as the platform stages use it: the
// remote console, remote hot keys, remote boot requests and the text mode a
// remote viewer wants. Every routine does nothing without the platform's
// remote boot control service.
#pragma once

#include <uefi/Protocol/SimpleTextInEx.h>
#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Hooks stored in the platform's hook table.
// FALSE only when a boot from remote media is requested.
BOOLEAN EFIAPI NoRemoteMediaBoot(VOID);
// Watches for the remote console to become ready (RemoteConsoleNotify).
VOID EFIAPI RegisterRemoteConsoleNotify(VOID);
// Does nothing; the platform may call it with one pointer.
VOID EFIAPI BootModeHook(VOID *Context);
// Serves the first remote request of: a pause until a key, the firmware
// menu (when setup access allows it), a boot from remote media (its
// controller connected and the boot options refreshed).
VOID EFIAPI ProcessRemoteBootRequest(VOID);
// Registers the remote service's hot keys on every keyboard, now and later.
VOID EFIAPI RegisterRemoteHotKeys(VOID);
// With a remote viewer active: the first 80x24 text mode, else the highest
// 80-column one.
VOID EFIAPI SelectRemoteTextMode(VOID);
// A remote request to enter the firmware menu; FALSE without the service.
BOOLEAN EFIAPI QueryRemoteSetupRequest(VOID);

// Notification functions.
VOID EFIAPI RemoteConsoleNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI RemoteHotKeyNotify(EFI_EVENT Event, VOID *Context);
BDS_NODISCARD EFI_STATUS EFIAPI RemoteKeyPressed(EFI_KEY_DATA *KeyData);

// Forgets the registration of the remote hot keys (a new power-on).
VOID ResetRemoteBootControl(VOID);
