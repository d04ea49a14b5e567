// The platform's own services: the status-code recorder, the two settings
// protocols, hardware access (CMOS ports, MMIO windows) and the HOB list.
// Host code reaches them through Firmware::kept<StatusCodeRecorder>() and so
// on (to map an MMIO window, add a GUID HOB and publish the list again).
#pragma once

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, before the driver is loaded. The services live
// as long as the firmware (Firmware::keep).
void installPlatformServices(Firmware& firmware, Machine& machine);

}  // namespace qx::host
