// SMM communication and the SMM handlers of the machine description.
#pragma once

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, before the driver is loaded.
void installSmm(Firmware& firmware, Machine& machine);

}  // namespace qx::host
