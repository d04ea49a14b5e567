/*
 * Puts Block I/O and Disk I/O on the handle of a USB stick. The BlockDevice belongs to UsbDevices,
 * not to this driver, so the driver keeps no record of its own: stickOn finds the same object
 * again in supported, start and stop, and it outlives a stop.
 */
#include "host/devices/usb/UsbMassStorageDriver.h"

#include "host/core/HandleDatabase.h"

namespace qx::host {

BlockDevice* UsbMassStorageDriver::stickOn(EFI_HANDLE controller) {
  UsbDevice* usb = UsbDevice::of(static_cast<EFI_USB_IO_PROTOCOL*>(handles().find(controller, gEfiUsbIoProtocolGuid)));
  if (usb == nullptr || usb->descriptors().interface.InterfaceClass != USB_CLASS_MASS_STORAGE) return nullptr;
  UsbPortDevice* device = devices_.find(static_cast<DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid)));
  // Also null for a plain usb-device that claims the mass storage class, since it has no media;
  // supported then refuses it.
  return device != nullptr && device->usb.get() == usb ? device->stick.get() : nullptr;
}

EFI_STATUS UsbMassStorageDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  if (stickOn(controller) == nullptr) return EFI_UNSUPPORTED;
  return probeByDriver(controller, gEfiUsbIoProtocolGuid);
}

EFI_STATUS UsbMassStorageDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  BlockDevice* stick = stickOn(controller);
  if (stick == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiUsbIoProtocolGuid);
  if (EFI_ERROR(status)) return status;
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiBlockIoProtocolGuid, stick->blockIo()},
      {&gEfiDiskIoProtocolGuid, stick->diskIo()},
  };
  status = handles().installMultiple(&controller, protocols);
  // Gives USB I/O back when nothing was installed, or the handle would stay claimed by a driver
  // that is not running.
  if (EFI_ERROR(status)) closeByDriver(controller, gEfiUsbIoProtocolGuid);
  return status;
}

EFI_STATUS UsbMassStorageDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE>) {
  BlockDevice* stick = stickOn(controller);
  if (stick == nullptr) return EFI_DEVICE_ERROR;
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiBlockIoProtocolGuid, stick->blockIo()},
      {&gEfiDiskIoProtocolGuid, stick->diskIo()},
  };
  // Taking Disk I/O away stops the partition or FAT driver on the stick first.
  EFI_STATUS status = handles().uninstallMultiple(controller, protocols);
  // The protocols could not be removed, so USB I/O stays open and the driver counts as running.
  if (EFI_ERROR(status)) return status;
  return closeByDriver(controller, gEfiUsbIoProtocolGuid);
}

}  // namespace qx::host
