#pragma once
// The ISA bus driver: it binds a PCI-to-ISA/LPC bridge (PCI I/O BY_DRIVER)
// that has ISA devices below it in the description (a PS/2 keyboard, serial
// ports) and makes a handle for each, the bridge's path + Acpi(PNPxxxx,uid),
// carrying the device's ISA I/O and opened BY_CHILD_CONTROLLER on the
// bridge. The device drivers bind to those handles, so any number of them
// share one bridge. Stopping removes the handles.

#include <map>
#include <memory>

#include <uefi/Protocol/PciIo.h>

#include "host/devices/DeviceNode.h"
#include "host/devices/HostDriver.h"
#include "host/devices/isa/IsaIo.h"

namespace qx::host {

class IsaBusDriver final : public HostDriver {
 public:
  IsaBusDriver() : HostDriver("ISA Bus Driver", 0x10, &gEfiPciIoProtocolGuid) {}

  // Whether a device of this type sits on an ISA bus.
  static bool isIsaDeviceType(const std::string& type);

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  struct IsaDevice {
    IsaIo io;
    DevicePathBytes ownNode;  // Acpi(PNPxxxx,uid)
    DevicePathBytes path;
    EFI_HANDLE handle = nullptr;
  };
  DeviceNode* bridgeNode(EFI_HANDLE controller);
  IsaDevice& deviceOf(DeviceNode& child);
  bool hasDeviceToMake(DeviceNode& bridge, const EFI_DEVICE_PATH_PROTOCOL* remaining);

  std::map<const DeviceNode*, std::unique_ptr<IsaDevice>> devices_;
};

}  // namespace qx::host
