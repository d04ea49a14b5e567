#pragma once
// The driver of a USB host controller (a PCI function of class 0x0C03xx):
// started on the controller's PCI I/O, it enumerates the devices on its
// ports and makes a handle for each (or the one a remaining path names):
// the controller's path + USB(port,interface) with EFI_USB_IO_PROTOCOL.

#include <uefi/Protocol/PciIo.h>

#include "host/devices/HostDriver.h"
#include "host/devices/usb/UsbDevices.h"

namespace qx::host {

class UsbBusDriver final : public HostDriver {
 public:
  explicit UsbBusDriver(UsbDevices& devices)
      : HostDriver("USB Bus Driver", 0x10, &gEfiPciIoProtocolGuid), devices_(devices) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  DeviceNode* controllerNode(EFI_HANDLE controller);
  bool wanted(const DeviceNode& child, EFI_DEVICE_PATH_PROTOCOL* remaining);

  UsbDevices& devices_;
};

}  // namespace qx::host
