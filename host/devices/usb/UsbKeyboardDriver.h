#pragma once
// The USB keyboard driver: started on a USB device whose interface is a HID
// boot keyboard (class 3, subclass 1, protocol 1; its USB I/O BY_DRIVER),
// it puts simple text input and simple text input ex on the same handle,
// typing the keys of the device's "keys" script.

#include <functional>
#include <map>
#include <memory>

#include <uefi/Protocol/UsbIo.h>

#include "host/console/KeyboardInput.h"
#include "host/devices/HostDriver.h"
#include "host/devices/usb/UsbDevices.h"

namespace qx::host {

class UsbKeyboardDriver final : public HostDriver {
 public:
  // Makes the key buffer of a keyboard (its events live in the power-on's
  // event service, its key presses go on the power-on's timeline).
  using KeyboardSource = std::function<std::unique_ptr<KeyboardInput>()>;

  UsbKeyboardDriver(UsbDevices& devices, KeyboardSource keyboards)
      : HostDriver("USB Keyboard Driver", 0x10, &gEfiUsbIoProtocolGuid),
        devices_(devices),
        keyboards_(std::move(keyboards)) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

  static bool isBootKeyboard(const EFI_USB_INTERFACE_DESCRIPTOR& interface);

 private:
  const DeviceNode* keyboardOn(EFI_HANDLE controller);

  UsbDevices& devices_;
  KeyboardSource keyboards_;
  std::map<EFI_HANDLE, std::unique_ptr<KeyboardInput>> started_;
};

// A keyboard of the power-on that is running (Firmware::current()).
std::unique_ptr<KeyboardInput> currentFirmwareKeyboard();

}  // namespace qx::host
