/*
 * Sets up one power-on by passing the same firmware and machine through a fixed sequence of
 * installers. It keeps no state and catches nothing, so an installer that throws leaves the later
 * ones unrun, and the caller has to turn the exception into an outcome.
 */
#include "host/machine/PlatformInstaller.h"

#include "host/console/ConsoleInstaller.h"
#include "host/devices/DeviceInstaller.h"
#include "host/dialogs/DialogInstaller.h"
#include "host/hii/HiiInstaller.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/platform/PlatformServices.h"
#include "host/platform/PostServices.h"
#include "host/policy/PolicyInstaller.h"
#include "host/security/SecurityInstaller.h"
#include "host/smm/SmmInstaller.h"
#include "host/storage/VolumeInstaller.h"
#include "host/tpm/TpmInstaller.h"

namespace qx::host {

void installPlatform(Firmware& firmware, Machine& machine) {
  // Status codes first, so that everything installed later can report.
  installPlatformServices(firmware, machine);
  installPolicyPlatform(firmware, machine);
  installConsoles(firmware, machine);
  installHii(firmware, machine);
  // This installer gets the description's JSON wrapped in a node, not the machine.
  installPostServices(firmware, DescriptionNode(machine.json()));
  installDialogs(firmware, machine);
  installSecurityServices(firmware, machine);
  installSmm(firmware, machine);
  installTpm(firmware, machine);
  installVolumes(firmware, machine);
  installDevices(firmware, machine);
}

}  // namespace qx::host
