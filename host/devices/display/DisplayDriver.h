#pragma once
// The driver of a display controller on PCI: started on the controller's
// PCI I/O, it makes the output's handle, the controller's path with an
// AcpiAdr node, carrying the graphics output and a text console on it.

#include "host/devices/HostDriver.h"
#include "host/devices/display/DisplayControllers.h"

namespace qx::host {

class DisplayDriver final : public HostDriver {
 public:
  explicit DisplayDriver(DisplayControllers& displays);

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  // The controller's node and display, or {nullptr, nullptr} when it is not one of ours.
  std::pair<DeviceNode*, Display*> displayOf(EFI_HANDLE controller);

  DisplayControllers& displays_;
};

}  // namespace qx::host
