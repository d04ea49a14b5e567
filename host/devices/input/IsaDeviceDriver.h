#pragma once
// What the drivers of the devices behind a PCI-to-ISA/LPC bridge share:
// started on the bridge's PCI I/O (BY_DRIVER), they make a handle for each
// child of their device type (or the one a remaining path names), the
// bridge's path + the device's own nodes, opened BY_CHILD_CONTROLLER on the
// bridge; stopping removes them.

#include <string>
#include <vector>

#include "host/core/HandleDatabase.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/HostDriver.h"

namespace qx::host {

class IsaDeviceDriver : public HostDriver {
 public:
  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) final;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) final;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) final;

 protected:
  IsaDeviceDriver(std::string name, std::string deviceType)
      : HostDriver(std::move(name), 0x10), deviceType_(std::move(deviceType)) {}

  // Whether the devices can answer now; start fails with EFI_DEVICE_ERROR otherwise.
  virtual bool ready() { return true; }
  // The protocols of a child's handle besides its device path and device
  // node; empty when this child has none to offer.
  virtual std::vector<HandleDatabase::ProtocolInterfacePair> protocolsOf(DeviceNode& child) = 0;

 private:
  DeviceNode* bridgeNode(EFI_HANDLE controller);

  std::string deviceType_;
};

}  // namespace qx::host
