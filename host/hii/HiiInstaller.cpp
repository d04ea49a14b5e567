#include "host/hii/HiiInstaller.h"

#include "host/core/Firmware.h"
#include "host/hii/HiiProtocols.h"
#include "host/hii/PerPowerOn.h"

namespace qx::host {

namespace {

PerPowerOn<hii::HiiProtocols>& installed() {
  static PerPowerOn<hii::HiiProtocols> services;
  return services;
}

}  // namespace

void installHii(Firmware& firmware, Machine&) {
  hii::HiiProtocols& protocols = installed().install(firmware, firmware);
  EFI_HANDLE handle = nullptr;
  firmware.handles().installProtocol(&handle, gEfiHiiDatabaseProtocolGuid, protocols.databaseProtocol());
  firmware.handles().installProtocol(&handle, gEfiHiiStringProtocolGuid, protocols.stringProtocol());
}

hii::HiiDatabase* installedHiiDatabase(Firmware& firmware) {
  hii::HiiProtocols* protocols = installed().find(firmware);
  return protocols != nullptr ? &protocols->database() : nullptr;
}

}  // namespace qx::host
