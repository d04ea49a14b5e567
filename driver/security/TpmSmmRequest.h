// Requests to the platform's TPM SMM handler (include/qx/TpmSmm.h).
#pragma once

#include <uefi/Uefi.h>

#include <qx/TpmSmm.h>

#include "driver/lib/BdsCompiler.h"

// Sends the TpmSmmRecordSize-byte Record to the TPM SMM handler in a
// communication buffer taken from the SMM regions, and copies the handler's
// answer back into Record; the caller reads its Status field. Status is
// EFI_OUT_OF_RESOURCES when no region holds the buffer (or the record's
// data), and stays EFI_NOT_FOUND when no handler answers. Data named by the
// record's DataAddress and DataSize (both non-zero) travels in a region
// buffer of its own and is copied back.
VOID SendTpmSmmRequest(UINT8 *Record);

// A zeroed record for Function with Status preset to EFI_NOT_FOUND, sent;
// returns the handler's Status.
BDS_NODISCARD EFI_STATUS SendTpmSmmFunction(UINT32 Function);
