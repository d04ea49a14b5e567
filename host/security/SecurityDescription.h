#pragma once
// The "security" section of a machine description: the platform's services
// around the security stage (docs/platform-services.md). Every member is
// optional; a service whose member is absent is not installed.
//
//   "secure_boot_config": {"request": n (5, none), "request_status": "EFI_...",
//                          "member2": bool (false)}
//   "firmware_version":   {"status": "EFI_...", "boot_block": V, "system": V}
//                          V = "MM.mm", null (a NULL record pointer) or
//                          "past-buffer" (a record that runs past the buffer)
//   "update_prologue":    bool
// (the setup-access service is one of "platform_services")
//   "boot_logo_provider": {"file": "logo.bmp"} | {"hex": "..."} | {"status": "EFI_..."}
//   "boot_logo":          bool: install EFI_BOOT_LOGO_PROTOCOL

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

class DescriptionNode;

namespace security {

struct SecureBootConfigSettings {
  uint8_t request = 5;
  EFI_STATUS requestStatus = EFI_SUCCESS;
  bool member2 = false;
};

// One firmware version record as the service hands it out.
struct VersionRecord {
  enum class Kind { Version, Null, PastBuffer };
  Kind kind = Kind::Version;
  uint16_t major = 0;
  uint16_t minor = 0;
};

struct FirmwareVersionSettings {
  EFI_STATUS status = EFI_SUCCESS;
  VersionRecord bootBlock;
  VersionRecord system;
};

struct LogoProviderSettings {
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<uint8_t> image;
};

struct SecuritySettings {
  std::optional<SecureBootConfigSettings> secureBootConfig;
  std::optional<FirmwareVersionSettings> firmwareVersion;
  bool updatePrologue = false;
  std::optional<LogoProviderSettings> logoProvider;
  bool bootLogo = false;

  // Reads the "security" member of a description (absent: nothing
  // installed). Files are found relative to baseDirectory. Throws
  // DescriptionError for a wrong member.
  static SecuritySettings fromDescription(const DescriptionNode& machine, const std::filesystem::path& baseDirectory);
};

}  // namespace security
}  // namespace qx::host
