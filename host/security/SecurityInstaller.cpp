/*
 * Reads the security settings once and, for each service they ask for, builds the object, hands it
 * to Firmware to keep and then installs its protocol. Keeping comes first because thunks such as
 * those of the logo look their service up by type in Firmware.
 */
#include "host/security/SecurityInstaller.h"

#include <memory>

#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/security/BootLogoServices.h"
#include "host/security/FirmwareUpdateServices.h"
#include "host/security/SecureBootConfigService.h"

namespace qx::host {

void installSecurityServices(Firmware& firmware, Machine& machine) {
  using namespace security;
  const SecuritySettings settings =
      SecuritySettings::fromDescription(DescriptionNode(machine.json()), machine.description().baseDirectory);
  if (settings.secureBootConfig) {
    firmware.keep(std::make_unique<SecureBootConfigService>(firmware, *settings.secureBootConfig)).install();
  }
  if (settings.firmwareVersion) {
    firmware.keep(std::make_unique<FirmwareVersionService>(firmware, *settings.firmwareVersion)).install();
  }
  if (settings.updatePrologue) firmware.keep(std::make_unique<UpdatePrologueService>(firmware)).install();
  // One object serves both logo protocols, since the thunks look up a single BootLogoServices.
  if (settings.logoProvider || settings.bootLogo) {
    auto& logo = firmware.keep(std::make_unique<BootLogoServices>(firmware));
    if (settings.logoProvider) logo.installProvider(*settings.logoProvider);
    if (settings.bootLogo) logo.installBootLogo();
  }
}

}  // namespace qx::host
