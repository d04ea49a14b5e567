// Assembles the platform around one power-on: every service and device the
// machine description asks for, installed before the driver is loaded.
#pragma once

namespace qx::host {

class Firmware;
class Machine;

void installPlatform(Firmware& firmware, Machine& machine);

}  // namespace qx::host
