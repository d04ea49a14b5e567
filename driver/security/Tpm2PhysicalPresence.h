// TPM 2.0 physical presence at boot: the request an operating system left in
// Tcg2PhysicalPresence is confirmed when the flags and the platform ask for
// it and carried out (clearing through the TPM SMM handler, the enabling
// and disabling requests through the maker's TpmOptions bytes), and answered.
// No TPM command is sent from here.
#pragma once

#include <uefi/Uefi.h>

// Once per boot, from the security steps, after the TPM 1.2 processing.
// Variables that cannot be read (or have another size) are recreated with
// their defaults; a failed write of them ends the processing. May ask for
// the deferred reset (ColdResetRequired) or, after a rejected code 12, for
// the security steps' reset (DeferredResetRequest).
VOID ProcessTpm2PhysicalPresence(VOID);

// Validity and confirmation rule of request PpData[0] with Flags: every
// code below 35 needs EFI_TCG2_PROTOCOL; *NoConfirm TRUE when it may run
// unasked.
BOOLEAN CheckTpm2Request(const UINT8 *PpData, UINT32 Flags, BOOLEAN *NoConfirm);

// Runs request Code; returns its PPResponse (PpResponseFailure for a failed
// clear and for every code this system does not carry out). Codes 12, 17 and
// 18 change *Flags.
UINT32 ExecuteTpm2Operation(UINT8 Code, UINT32 *Flags);

// Processes the pending request of PpData (the 16 bytes of
// Tcg2PhysicalPresence) with *Flags; both are updated and written back.
VOID ExecutePendingTpm2Request(UINT8 *PpData, UINT32 *Flags);

// SecurityMemFlags byte 1 follows TpmOptions byte 1, and TpmOptions byte 2 is
// cleared; nothing happens when either variable cannot be read.
VOID SyncTpm2Options(VOID);
