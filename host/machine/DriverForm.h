#pragma once
// The two forms the driver is built in, and which one a boot runs: the
// PE32+ boot-service driver, as a firmware volume holds it (the default),
// or the ELF module the runner maps with the system's dynamic loader (for
// the sanitizer build, whose default it is, and for debugging the driver
// with the host's own tools).

#include <optional>
#include <string>
#include <string_view>

namespace qx::host {

enum class DriverForm { PeImage, ElfModule };

// "pe" and "elf"; nullopt for anything else.
std::optional<DriverForm> parseDriverForm(std::string_view name);
std::string_view driverFormName(DriverForm form);

// $QXBDS_DRIVER_FORM when set (checked when a run starts), else "pe", or
// "elf" in a build with AddressSanitizer, where only the module is
// instrumented.
std::string defaultDriverFormName();

// $QXBDS_DRIVER_IMAGE when set, else the PE32+ image built with this host.
std::string defaultDriverImagePath();

}  // namespace qx::host
