#include "host/platform/PlatformServices.h"

#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/platform/HardwareAccessService.h"
#include "host/platform/HobList.h"
#include "host/platform/PchConfigWindow.h"
#include "host/platform/PlatformSettings.h"
#include "host/platform/SmbiosService.h"
#include "host/platform/StatusCodeRecorder.h"

namespace qx::host {

void installPlatformServices(Firmware& firmware, Machine& machine) {
  firmware.keep(std::make_unique<StatusCodeRecorder>(firmware)).install();
  firmware.keep(std::make_unique<PlatformSettings>(firmware, machine.settings())).install();
  auto& hardware = firmware.keep(std::make_unique<HardwareAccessService>(firmware, machine.cmos()));
  hardware.mmio().mapTpm(machine.description().hardware.tpm);
  hardware.install();
  auto& hobs = firmware.keep(std::make_unique<HobList>(firmware));
  hobs.addMemoryTypeInformation(machine.store());
  installPchConfigWindow(firmware, hardware.mmio(), hobs, PchSettings::fromDescription(DescriptionNode(machine.json())));
  hobs.publish();
  installSmbios(firmware, DescriptionNode(machine.json()));
}

}  // namespace qx::host
