#pragma once
// Installs the platform's security services of a machine description for
// one power-on (host/security/SecurityDescription.h).

namespace qx::host {

class Firmware;
class Machine;

void installSecurityServices(Firmware& firmware, Machine& machine);

}  // namespace qx::host
