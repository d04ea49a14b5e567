/*
 * Builds the driver model from the machine description, reports its driver starts to the timeline,
 * lets the DXE dispatcher release its late drivers and then gives the model to the firmware. The
 * legacy BIOS services go in last, from the same description. The callbacks hold the firmware by
 * reference, so it must outlive the model.
 */
#include "host/devices/DeviceInstaller.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "host/core/Firmware.h"
#include "host/devices/DriverStartEvent.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/legacy/LegacyBiosService.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"

namespace qx::host {

void installDevices(Firmware& firmware, Machine& machine) {
  auto model = buildMachineDevices(
      firmware.handles(), [&firmware](uint64_t microseconds) { firmware.events().stall(microseconds); }, machine.json(),
      machine.description().baseDirectory, currentFirmwarePool, &machine.description().images);
  // Each volume a driver refused is named once per power-on with the reason,
  // however often the firmware tries it again.
  auto refused = std::make_shared<std::set<std::pair<const HostDriver*, EFI_HANDLE>>>();
  model->setStartObserver([&firmware, refused](const HostDriver* driver, EFI_HANDLE controller, EFI_STATUS status) {
    if (driver == nullptr) return;
    const EventDevicePath path = firmware.devicePathOf(controller);
    firmware.timeline().record("driver-start", std::make_shared<DriverStartEvent>(driver->name(), path, status));
    // The insert runs only for an error status, so a success does not use up the pair. A first
    // failure without reason text does, and later ones then stay silent.
    if (!EFI_ERROR(status) || !refused->insert({driver, controller}).second) return;
    std::string reason = driver->refusalReason(status);
    if (reason.empty()) return;
    firmware.timeline().record("volume-refused",
                               std::make_shared<DriverStartEvent>(driver->name(), path, status, std::move(reason)));
  });
  // Taken before the move below empties model; the dispatcher keeps only this plain pointer, while
  // the firmware receives ownership.
  DriverModel* connector = model.get();
  firmware.dxeServices().setDispatcher([connector] { return connector->dispatch(); });
  firmware.setControllerConnector(std::move(model));
  installLegacyBios(firmware, DescriptionNode(machine.json()));
}

}  // namespace qx::host
