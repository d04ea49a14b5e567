#include "host/devices/DeviceInstaller.h"

#include <memory>
#include <set>
#include <utility>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/legacy/LegacyBiosService.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"

namespace qx::host {

void installDevices(Firmware& firmware, Machine& machine) {
  auto model = buildMachineDevices(
      firmware.handles(), [&firmware](uint64_t microseconds) { firmware.events().stall(microseconds); }, machine.json(),
      machine.description().baseDirectory);
  // Each volume a driver refused is named once per power-on with the reason,
  // however often the firmware tries it again.
  auto refused = std::make_shared<std::set<std::pair<const HostDriver*, EFI_HANDLE>>>();
  model->setStartObserver([&firmware, refused](const HostDriver* driver, EFI_HANDLE controller, EFI_STATUS status) {
    if (driver == nullptr) return;
    const auto* path =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(firmware.handles().find(controller, gEfiDevicePathProtocolGuid));
    const std::string text = path != nullptr ? devicePathToText(path, HandleDatabase::kMaxDevicePathBytes) : "";
    firmware.timeline().record("driver-start",
                               {{"driver", driver->name()}, {"device_path", text}, {"status", statusName(status)}},
                               driver->name() + " on " + text + ": " + statusName(status));
    if (!EFI_ERROR(status) || !refused->insert({driver, controller}).second) return;
    const std::string reason = driver->refusalReason(status);
    if (reason.empty()) return;
    firmware.timeline().record(
        "volume-refused",
        {{"driver", driver->name()}, {"device_path", text}, {"status", statusName(status)}, {"reason", reason}},
        text + " refused by the " + driver->name() + ": " + reason);
  });
  DriverModel* connector = model.get();
  firmware.dxeServices().setDispatcher([connector] { return connector->dispatch(); });
  firmware.setControllerConnector(std::move(model));
  installLegacyBios(firmware, DescriptionNode(machine.json()));
}

}  // namespace qx::host
