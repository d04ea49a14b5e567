#pragma once
// The boot-logo services around the firmware: the platform's logo provider,
// which hands out the description's BMP file, and EFI_BOOT_LOGO_PROTOCOL,
// which records where the firmware says the logo is ("boot-logo" events:
// {x, y, width, height, shown}; a NULL image means the logo is gone).

#include <optional>

#include <qx/BootLogoProvider.h>
#include <uefi/Protocol/BootLogo.h>

#include "host/security/SecurityDescription.h"

namespace qx::host {

class Firmware;

namespace security {

class BootLogoServices {
 public:
  explicit BootLogoServices(Firmware& firmware) : firmware_(firmware) {}
  BootLogoServices(const BootLogoServices&) = delete;
  BootLogoServices& operator=(const BootLogoServices&) = delete;

  void installProvider(LogoProviderSettings settings);
  void installBootLogo();

  EFI_STATUS getImage(VOID** image, UINTN* imageSize);
  EFI_STATUS setBootLogo(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt, UINTN x, UINTN y, UINTN width, UINTN height);

 private:
  Firmware& firmware_;
  std::optional<LogoProviderSettings> provider_;
  BOOT_LOGO_PROVIDER_PROTOCOL providerProtocol_{};
  EFI_BOOT_LOGO_PROTOCOL bootLogo_{};
};

}  // namespace security
}  // namespace qx::host
