#pragma once
// The USB mass-storage driver: started on a USB device whose interface is
// of the mass-storage class (its USB I/O BY_DRIVER), it puts the stick's
// Block I/O (removable media) and Disk I/O on the same handle, where the
// partition and FAT drivers find them.

#include <uefi/Protocol/UsbIo.h>

#include "host/devices/HostDriver.h"
#include "host/devices/usb/UsbDevices.h"

namespace qx::host {

class UsbMassStorageDriver final : public HostDriver {
 public:
  explicit UsbMassStorageDriver(UsbDevices& devices)
      : HostDriver("USB Mass Storage Driver", 0x10, &gEfiUsbIoProtocolGuid), devices_(devices) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  BlockDevice* stickOn(EFI_HANDLE controller);

  UsbDevices& devices_;
};

}  // namespace qx::host
