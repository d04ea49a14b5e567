/*
 * Reads the SMM settings from the machine's JSON and passes them on, so reading errors surface
 * before anything is installed.
 */
#include "host/smm/SmmInstaller.h"

#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/smm/SmmServices.h"

namespace qx::host {

void installSmm(Firmware& firmware, Machine& machine) {
  smm::installSmmServices(firmware, smm::SmmSettings::fromDescription(DescriptionNode(machine.json())));
}

}  // namespace qx::host
