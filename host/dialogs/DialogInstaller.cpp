/*
 * Reads the dialog settings from the machine description's JSON and installs the dialog services
 * on the firmware with them.
 */
#include "host/dialogs/DialogInstaller.h"

#include "host/dialogs/DialogServices.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"

namespace qx::host {

void installDialogs(Firmware& firmware, Machine& machine) {
  dialogs::installDialogServices(firmware, dialogs::DialogSettings::fromDescription(DescriptionNode(machine.json())));
}

}  // namespace qx::host
