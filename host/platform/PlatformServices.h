// The platform's own services: the status-code recorder, the two settings
// protocols and hardware access (CMOS ports, MMIO windows).
#pragma once

namespace qx::host {

class Firmware;
class HardwareAccessService;
class Machine;
class PlatformSettings;
class StatusCodeRecorder;

// Called once per power-on, before the driver is loaded. The services live
// as long as the firmware (Firmware::keep).
void installPlatformServices(Firmware& firmware, Machine& machine);

}  // namespace qx::host
