#pragma once
// Names of TPM ordinals (1.2), command codes (2.0) and return codes, as the
// TCG specifications write them, for the timeline.

#include <cstdint>
#include <string>

#include "host/tpm/LibtpmsEngine.h"

namespace qx::host::tpm {

// "TPM_PhysicalEnable", "TPM2_Clear"; unknown ones as "TPM_ORD_0x..." /
// "TPM_CC_0x...".
std::string commandName(TpmVersion version, uint32_t code);
// "TPM_SUCCESS", "TPM_BAD_PRESENCE", "TPM_RC_SUCCESS"; unknown ones as
// "TPM_0x..." / "TPM_RC_0x...".
std::string returnCodeName(TpmVersion version, uint32_t code);

}  // namespace qx::host::tpm
