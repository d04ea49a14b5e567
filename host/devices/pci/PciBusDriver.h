#pragma once
// The PCI bus driver: started on a root bridge, it makes a handle with
// EFI_PCI_IO_PROTOCOL for every function below it (those behind
// PCI-to-PCI bridges included), or only the one a remaining device path
// names, and opens the root bridge's protocol for each as its child.

#include <map>

#include <uefi/Protocol/PciRootBridgeIo.h>

#include "host/devices/HostDriver.h"
#include "host/devices/pci/PciRootBridge.h"

namespace qx::host {

class PciBusDriver final : public HostDriver {
 public:
  PciBusDriver() : HostDriver("PCI Bus Driver", 0x10, &gEfiPciRootBridgeIoProtocolGuid) {}

  // Makes the driver responsible for a root bridge's functions.
  void addRootBridge(PciRootBridge& bridge) { bridges_[&bridge.node()] = &bridge; }

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  PciRootBridge* bridgeOn(EFI_HANDLE controller);
  // The nodes from the root bridge down to a function, its own included.
  static DevicePathBytes nodesBelowBridge(const DeviceNode& function);
  EFI_STATUS makeFunction(EFI_HANDLE controller, PciRootBridge::Function& function);

  std::map<const DeviceNode*, PciRootBridge*> bridges_;
};

}  // namespace qx::host
