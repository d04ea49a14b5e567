// The device tree of the machine description and the driver model that connects it.
#pragma once

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, before the driver is loaded.
void installDevices(Firmware& firmware, Machine& machine);

}  // namespace qx::host
