/*
 * Maps driver forms to their names and back, and picks the default form and image path from the
 * environment or the build.
 */
#include "host/machine/DriverForm.h"

#include <cstdlib>

#include "host/common/SanitizedBuild.h"

namespace qx::host {

std::optional<DriverForm> parseDriverForm(std::string_view name) {
  if (name == "pe") return DriverForm::PeImage;
  if (name == "elf") return DriverForm::ElfModule;
  return std::nullopt;
}

std::string_view driverFormName(DriverForm form) { return form == DriverForm::PeImage ? "pe" : "elf"; }

std::string defaultDriverFormName() {
  // An empty variable counts as unset. Other text is returned unchecked, so the result still has
  // to go through parseDriverForm.
  if (const char* chosen = std::getenv("QXBDS_DRIVER_FORM"); chosen && *chosen) return chosen;
  return std::string(driverFormName(kAddressSanitizedBuild ? DriverForm::ElfModule : DriverForm::PeImage));
}

std::string defaultDriverImagePath() {
  if (const char* overridden = std::getenv("QXBDS_DRIVER_IMAGE"); overridden && *overridden) return overridden;
  return QXBDS_DRIVER_IMAGE_PATH;
}

}  // namespace qx::host
