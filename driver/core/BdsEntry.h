// The BDS main sequence: the Entry of EFI_BDS_ARCH_PROTOCOL.
#pragma once

#include <qx/ConnectConIn.h>
#include <uefi/Uefi.h>

// The event of ConnectConInEventGroupGuid, or NULL when input consoles are
// connected eagerly or the event could not be created.
extern EFI_EVENT gConInConnectEvent;

// Runs the phases of the boot in their fixed order (firmware identity,
// console variable check, architected variables, handoff data, platform
// initialisation, driver options, consoles, security steps, hot keys, a
// firmware-menu request), each with its progress code, then the boot loop.
// Never returns: the boot ends when an OS loader takes over or the machine
// resets.
VOID EFIAPI BdsEntry(EFI_BDS_ARCH_PROTOCOL *This);

// Phase 17: when OsIndications (8 bytes) asks for the firmware menu, clears
// that bit in the store, connects ConIn when ConInOnDemand, and launches the
// firmware menu; whether it ran or not, the sequence goes on. Any other value
// is left alone.
VOID HandleFirmwareMenuRequest(BOOLEAN ConInOnDemand);
