#pragma once
// A machine description set up as a fast-boot platform of the QX family
// sets it up: the platform mode flag in extended CMOS (the hot-key stage
// connects the platform's connect list instead of every controller), input
// consoles connected only when a component asks for input, USB host
// controllers connected only where the connect list or a boot option names
// them, and the family's USB controller at Pci(0x14,0x0), which that list
// names. Without a device there, the list's recursive entry stops at the
// root bridge and connects everything behind it. docs/devices.md tells what
// such a platform gives up (hot keys, the boot-order re-sort).

#include <nlohmann/json.hpp>

namespace qx::host {

// Changes the description in place; its first device must be the PCI root
// bridge (as in the built-in machine). Throws std::invalid_argument when it
// is not.
void configureAsFastBootPlatform(nlohmann::json& description);

}  // namespace qx::host
