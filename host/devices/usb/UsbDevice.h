#pragma once
// One USB device interface as its bus driver presents it: EFI_USB_IO_PROTOCOL
// over the device's descriptors. Control transfers answer the standard
// GET_DESCRIPTOR requests; the device has no other function, so bulk,
// interrupt and isochronous transfers are unsupported.

#include <functional>

#include <uefi/Protocol/UsbIo.h>

#include "host/devices/usb/UsbDescriptors.h"

namespace qx::host {

class Pool;

// The pool of the power-on that is running (Firmware::current()).
Pool& currentFirmwarePool();

class UsbDevice {
 public:
  // Where the strings handed to callers are allocated (the running power-on's pool).
  using PoolSource = std::function<Pool&()>;

  UsbDevice(UsbDescriptors descriptors, PoolSource pool);
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  EFI_USB_IO_PROTOCOL* protocol() { return &interface_.protocol; }
  const UsbDescriptors& descriptors() const { return descriptors_; }
  // The device behind a USB I/O interface made here; nullptr for another one.
  static UsbDevice* of(EFI_USB_IO_PROTOCOL* protocol);

  // UsbGetStringDescriptor: EFI_INVALID_PARAMETER for a NULL String,
  // EFI_NOT_FOUND for an index or language the device has no string for,
  // EFI_DEVICE_ERROR for a malformed descriptor, EFI_OUT_OF_RESOURCES.
  // *string is a NUL-terminated pool copy; the caller frees it with FreePool.
  EFI_STATUS stringDescriptor(UINT16 language, UINT8 index, CHAR16** string);
  // UsbControlTransfer for GET_DESCRIPTOR (device, configuration, string):
  // the first Length bytes of the descriptor, never more than it holds.
  EFI_STATUS controlTransfer(const EFI_USB_DEVICE_REQUEST* request, EFI_USB_DATA_DIRECTION direction, VOID* data,
                             UINTN dataLength, UINT32* status);

 private:
  struct Interface {
    EFI_USB_IO_PROTOCOL protocol;
    UsbDevice* owner;
  };

  Interface interface_{};
  UsbDescriptors descriptors_;
  std::vector<uint8_t> languageTable_;  // descriptor 0
  PoolSource pool_;
};

}  // namespace qx::host
