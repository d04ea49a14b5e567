#pragma once
// The driver of a storage controller on PCI (AHCI, IDE, SCSI, NVMe): started
// on the controller's PCI I/O, it makes a handle for each of its drives (or
// the one a remaining path names) with Block I/O, Disk I/O and disk
// information, and names the controller through its component-name protocols.

#include <string>
#include <unordered_map>

#include "host/devices/HostDriver.h"
#include "host/devices/storage/StorageDisks.h"

namespace qx::host {

class StorageControllerDriver final : public HostDriver {
 public:
  // Manages PCI controllers whose children are drives of `diskType`; with
  // `only`, just that controller (a driver from its option ROM), else every
  // one whose driver is not late.
  StorageControllerDriver(std::string name, std::string diskType, StorageDisks& disks,
                          const DeviceNode* only = nullptr);

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;
  // The controller's "controller_name", else for NVMe "<serial>-<model>"
  // padded to 20 and 40 characters as the controller reports them.
  std::optional<std::u16string> controllerName(EFI_HANDLE controller, EFI_HANDLE child) override;

 private:
  DeviceNode* controllerNode(EFI_HANDLE controller);

  std::string diskType_;
  StorageDisks& disks_;
  const DeviceNode* only_;
  // Each controller's name, empty for none; the description does not change
  // while the machine runs.
  std::unordered_map<const DeviceNode*, std::u16string> names_;
};

}  // namespace qx::host
