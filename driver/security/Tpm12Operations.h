// What each TPM 1.2 physical-presence operation code sends to the TPM.
#pragma once

#include <uefi/Protocol/Tcg.h>
#include <uefi/Uefi.h>

// Runs operation Code and returns its PPResponse: 0, the TPM's return code,
// or PpResponseFailure for a command that could not be sent, an operation
// this system does not carry out (13) or an invalid code. Codes 15..20 only
// change the flag bits of *FlagsByte0 (byte 0 of PhysicalPresenceFlags); the
// two-stage codes 10, 21 and 22 and the field upgrade 12 set or clear its
// ResetTrack bit.
UINT32 ExecuteTpm12Operation(EFI_TCG_PROTOCOL *Tcg, UINT8 Code, UINT8 *FlagsByte0);
