/*
 * Puts text input on the handle of a USB boot keyboard. Both supported and start go through
 * keyboardOn; start then opens USB I/O, creates and sets up a KeyboardInput, and installs its two
 * protocols on the same handle. started_ records the running keyboards by handle, and stop undoes
 * the steps in reverse order.
 */
#include "host/devices/usb/UsbKeyboardDriver.h"

#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/devices/DriverModel.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {

std::unique_ptr<KeyboardInput> currentFirmwareKeyboard() {
  Firmware& firmware = Firmware::current();
  return std::make_unique<KeyboardInput>(firmware.events(), firmware.timeline());
}

bool UsbKeyboardDriver::isBootKeyboard(const EFI_USB_INTERFACE_DESCRIPTOR& interface) {
  return interface.InterfaceClass == USB_CLASS_HID && interface.InterfaceSubClass == 1 &&
         interface.InterfaceProtocol == 1;
}

const DeviceNode* UsbKeyboardDriver::keyboardOn(EFI_HANDLE controller) {
  UsbDevice* usb = UsbDevice::of(static_cast<EFI_USB_IO_PROTOCOL*>(handles().find(controller, gEfiUsbIoProtocolGuid)));
  if (usb == nullptr || !isBootKeyboard(usb->descriptors().interface)) return nullptr;
  const auto* node = static_cast<const DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  UsbPortDevice* device = devices_.find(node);
  // The handle's node and its USB I/O must belong to the same device; the comparison turns away a
  // handle that combines the two from different ones.
  return device != nullptr && device->usb.get() == usb ? node : nullptr;
}

EFI_STATUS UsbKeyboardDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  if (keyboardOn(controller) == nullptr) return EFI_UNSUPPORTED;
  return probeByDriver(controller, gEfiUsbIoProtocolGuid);
}

EFI_STATUS UsbKeyboardDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  const DeviceNode* node = keyboardOn(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiUsbIoProtocolGuid);
  if (EFI_ERROR(status)) return status;
  std::unique_ptr<KeyboardInput> keyboard;
  try {
    keyboard = keyboards_();
  } catch (const std::runtime_error&) {
    closeByDriver(controller, gEfiUsbIoProtocolGuid);
    return EFI_OUT_OF_RESOURCES;
  }
  // The script was checked when the machine was described (UsbDevices).
  keyboard->setReportsShiftState(node->flag("reports_shift_state", true));
  keyboard->setKeyNotifications(node->flag("key_notifications", true));
  // Set up in full before the protocols are installed, as installing makes the keyboard visible to
  // others. Without "keys" the script is empty.
  keyboard->setScript(node->spec.value("keys", std::vector<std::string>{}));
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiSimpleTextInProtocolGuid, keyboard->simpleTextIn()},
      {&gEfiSimpleTextInputExProtocolGuid, keyboard->simpleTextInEx()},
  };
  status = handles().installMultiple(&controller, protocols);
  if (EFI_ERROR(status)) {
    closeByDriver(controller, gEfiUsbIoProtocolGuid);
    return status;
  }
  // Moving the unique_ptr leaves the KeyboardInput at its address, so the interface pointers just
  // installed remain valid.
  started_[controller] = std::move(keyboard);
  return EFI_SUCCESS;
}

EFI_STATUS UsbKeyboardDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE>) {
  auto found = started_.find(controller);
  if (found == started_.end()) return EFI_DEVICE_ERROR;
  KeyboardInput& keyboard = *found->second;
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiSimpleTextInProtocolGuid, keyboard.simpleTextIn()},
      {&gEfiSimpleTextInputExProtocolGuid, keyboard.simpleTextInEx()},
  };
  EFI_STATUS status = handles().uninstallMultiple(controller, protocols);
  // On failure the keyboard stays in started_ and USB I/O stays open, so the driver is still
  // running and stop can be tried again.
  if (EFI_ERROR(status)) return status;
  // A caller may still hold the interfaces: keep them for the power-on.
  model().keep(std::move(found->second));
  started_.erase(found);
  return closeByDriver(controller, gEfiUsbIoProtocolGuid);
}

}  // namespace qx::host
