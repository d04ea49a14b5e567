#pragma once
// The TPM of a machine description: the object form of "hardware"."tpm"
// (docs/machine-description.md). The string form ("none", "tis", "fifo",
// "crb") gives a register block and no TPM engine.

#include <string>

#include "host/tpm/LibtpmsEngine.h"

namespace qx::host {

class DescriptionNode;

namespace tpm {

struct TpmDescription {
  TpmVersion version = TpmVersion::Tpm20;
  std::string interface = "crb";  // the register block: "tis", "fifo" or "crb" (TPM 1.2: "tis")
  // The state of a new TPM (one without saved state).
  bool enabled = true;
  bool activated = true;  // TPM 1.2 only
  bool owned = false;
};

// Reads {"version": "1.2" | "2.0", "interface": ..., "enabled": bool,
// "activated": bool, "owned": bool}. Throws DescriptionError for an unknown
// member, version or interface, an interface the version has not (a TPM 1.2
// speaks TIS only) or "activated" on a TPM 2.0.
TpmDescription parseTpmDescription(const DescriptionNode& node);

}  // namespace tpm
}  // namespace qx::host
