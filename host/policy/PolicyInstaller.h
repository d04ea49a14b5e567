// HOBs, the PlatformBdsHooks platform driver and the maker's optional boot-policy services.
#pragma once

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, before the driver is loaded.
void installPolicyPlatform(Firmware& firmware, Machine& machine);

}  // namespace qx::host
