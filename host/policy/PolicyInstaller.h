// The platform around the boot policy: the boot mode of the HOB list and the
// table of memory used per type, the PlatformBdsHooks
// platform driver, and the maker's optional boot-policy services, all from
// the description's "platform_policy" (host/policy/PolicyDescription.h).
#pragma once

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, after the platform services (whose HOB list it
// completes) and before the driver is loaded. Throws
// DescriptionError for a bad "platform_policy".
void installPolicyPlatform(Firmware& firmware, Machine& machine);

}  // namespace qx::host
