#pragma once
// The machine's TPM for one power-on: the engine started from its saved
// state, the TCG protocol of its version, the maker's volatile
// SecurityMemFlags (byte 1: the TPM is enabled) and, for a TPM 2.0, the TPM
// SMM handler. A machine without a TPM engine gets none of them.

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, after the SMM services are installed.
void installTpm(Firmware& firmware, Machine& machine);

}  // namespace qx::host
