#include "host/machine/DriverForm.h"

#include <cstdlib>

namespace qx::host {

namespace {

constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

std::optional<DriverForm> parseDriverForm(std::string_view name) {
  if (name == "pe") return DriverForm::PeImage;
  if (name == "elf") return DriverForm::ElfModule;
  return std::nullopt;
}

std::string_view driverFormName(DriverForm form) { return form == DriverForm::PeImage ? "pe" : "elf"; }

std::string defaultDriverFormName() {
  if (const char* chosen = std::getenv("QXBDS_DRIVER_FORM"); chosen && *chosen) return chosen;
  return std::string(driverFormName(kSanitizedBuild ? DriverForm::ElfModule : DriverForm::PeImage));
}

std::string defaultDriverImagePath() {
  if (const char* overridden = std::getenv("QXBDS_DRIVER_IMAGE"); overridden && *overridden) return overridden;
  return QXBDS_DRIVER_IMAGE_PATH;
}

}  // namespace qx::host
