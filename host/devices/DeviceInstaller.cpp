#include "host/devices/DeviceInstaller.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/legacy/LegacyBiosService.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"

namespace qx::host {
namespace {

// The fields of a driver-start or volume-refused event. Built member by
// member: a connect-all records one per driver and controller, and a braced
// list copies every value once more.
nlohmann::json driverStartFields(const std::string& driver, const std::string& path, const std::string& status,
                                 const std::string* reason) {
  nlohmann::json fields(nlohmann::json::value_t::object);
  auto& members = fields.get_ref<nlohmann::json::object_t&>();
  members.emplace("device_path", path);
  members.emplace("driver", driver);
  if (reason != nullptr) members.emplace("reason", *reason);
  members.emplace("status", status);
  return fields;
}

}  // namespace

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
    const std::string& name = driver->name();
    const std::string statusText = statusName(status);
    std::string summary = name;
    summary += " on ";
    summary += text;
    summary += ": ";
    summary += statusText;
    firmware.timeline().record("driver-start", driverStartFields(name, text, statusText, nullptr), std::move(summary));
    if (!EFI_ERROR(status) || !refused->insert({driver, controller}).second) return;
    const std::string reason = driver->refusalReason(status);
    if (reason.empty()) return;
    std::string refusal = text;
    refusal += " refused by the ";
    refusal += name;
    refusal += ": ";
    refusal += reason;
    firmware.timeline().record("volume-refused", driverStartFields(name, text, statusText, &reason),
                               std::move(refusal));
  });
  DriverModel* connector = model.get();
  firmware.dxeServices().setDispatcher([connector] { return connector->dispatch(); });
  firmware.setControllerConnector(std::move(model));
  installLegacyBios(firmware, DescriptionNode(machine.json()));
}

}  // namespace qx::host
