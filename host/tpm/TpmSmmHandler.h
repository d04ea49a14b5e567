#pragma once
// The platform's TPM SMM handler (include/qx/TpmSmm.h), carrying out on the
// machine's TPM 2.0 what the firmware asks:
//  - function 3, switch off: the storage and endorsement hierarchies are
//    disabled for this boot (TPM2_HierarchyControl with the platform's
//    authorisation) and the platform hides the TPM from the next power-on;
//  - function 4, clear: TPM2_ClearControl (clearing allowed) and TPM2_Clear,
//    both with the platform's authorisation.
// Status: EFI_SUCCESS, EFI_DEVICE_ERROR when the TPM refuses a command or
// does not answer, EFI_UNSUPPORTED for another function. A message too short
// for the record is left as it is.

#include "host/smm/SmmServices.h"

namespace qx::host::tpm {

class TpmDevice;

smm::SmmServices::Handler tpmSmmHandler(TpmDevice& device);

}  // namespace qx::host::tpm
