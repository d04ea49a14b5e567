/*
 * Hands the protocols object to the firmware to keep, publishes its two interfaces on one handle,
 * and later finds the database again through the kept object's type.
 */
#include "host/hii/HiiInstaller.h"

#include <memory>

#include "host/core/Firmware.h"
#include "host/hii/HiiProtocols.h"

namespace qx::host {

void installHii(Firmware& firmware, Machine&) {
  hii::HiiProtocols& protocols = firmware.keep(std::make_unique<hii::HiiProtocols>(firmware));
  EFI_HANDLE handle = nullptr;
  firmware.handles().installProtocol(&handle, gEfiHiiDatabaseProtocolGuid, protocols.databaseProtocol());
  // Reuses the handle the first call filled in.
  firmware.handles().installProtocol(&handle, gEfiHiiStringProtocolGuid, protocols.stringProtocol());
}

hii::HiiDatabase* installedHiiDatabase(Firmware& firmware) {
  hii::HiiProtocols* protocols = firmware.kept<hii::HiiProtocols>();
  return protocols != nullptr ? &protocols->database() : nullptr;
}

}  // namespace qx::host
