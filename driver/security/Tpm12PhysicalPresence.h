// TPM 1.2 physical presence at boot: the request an operating system left in
// PhysicalPresence is confirmed (when the flags and the platform ask for
// it), carried out on the TPM with physical presence asserted, answered in
// PhysicalPresence, and physical presence is locked again for the boot.
#pragma once

#include <uefi/Protocol/Tcg.h>
#include <uefi/Uefi.h>

// Once per boot, from the security steps. Does nothing without
// EFI_TCG_PROTOCOL. Variables that cannot be read (or have another size) are
// recreated with their defaults; a failed write of them ends the processing.
// A TPM whose command-enable flag is clear and locked for life keeps the
// request pending. May reset the machine (a field upgrade's clearing stage)
// or ask for a deferred reset (ColdResetRequired).
VOID ProcessTpm12PhysicalPresence(VOID);

// Validity and confirmation rule of request PpData[0] with Flags (the two
// PhysicalPresenceFlags bytes): FALSE for a code above 22; otherwise TRUE,
// with *NoConfirm TRUE when the flags let it run unasked. With
// TpmEnableNotice, an enabling request on a disabled TPM is always asked.
BOOLEAN CheckTpm12Request(const UINT8 *PpData, const UINT8 *Flags, BOOLEAN *NoConfirm, BOOLEAN TpmEnableNotice,
                          EFI_TCG_PROTOCOL *Tcg);

// Processes the pending request of PpData (the 8 bytes of PhysicalPresence)
// with Flags (the 2 bytes of PhysicalPresenceFlags); both are updated and
// written back.
VOID ExecutePendingTpm12Request(EFI_TCG_PROTOCOL *Tcg, UINT8 *PpData, UINT8 *Flags);

// Keeps the maker's TpmOptions byte 1 and SecurityMemFlags byte 1 in line
// with the TPM's enabled state and clears TpmOptions byte 2; nothing
// happens when either variable cannot be read.
VOID SyncTpmOptions(EFI_TCG_PROTOCOL *Tcg);

// Undoes the maker's TPM setting change (TpmOptions byte 0) that came with a
// rejected request, when PhysicalPresenceFlags says one did.
VOID RevertTpmSetting(VOID);

// TRUE while a field-upgrade request (code 12) is pending or was processed
// last, on the platform's TPM 1.2 or TPM 2.0 instance.
BOOLEAN IsFieldUpgradePending(VOID);

// TRUE when the platform's manufacturing record says a manufacturing run is
// recorded.
BOOLEAN IsManufacturingRunRecorded(VOID);
