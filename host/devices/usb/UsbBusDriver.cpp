/*
 * Makes handles with USB I/O for the devices attached to a PCI USB host controller. controllerNode
 * accepts the controller, wanted selects the children, and start installs the interfaces that
 * devices_ holds for them. supported applies the same selection, so it offers a start only when a
 * child is left to make.
 */
#include "host/devices/usb/UsbBusDriver.h"

#include <algorithm>

#include <uefi/Protocol/PciIo.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

DeviceNode* UsbBusDriver::controllerNode(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  // A node without a "class" entry is tested as 0xFF0000.
  if (node == nullptr || node->lateDriver || !UsbDevices::isHostControllerClass(node->number("class", 0xFF0000))) {
    return nullptr;
  }
  return node;
}

bool UsbBusDriver::wanted(const DeviceNode& child, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  // The null handle test makes start repeatable: a child that already has a handle is not made
  // twice.
  return child.handle == nullptr && UsbDevices::isUsbType(child.type) && remainingPathWants(remaining, child.node);
}

EFI_STATUS UsbBusDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  return supportedOnPciFunction(handles(), controller, handle(), [&] {
    for (auto& child : node->children) {
      if (wanted(*child, remaining)) return true;
    }
    return false;
  });
}

EFI_STATUS UsbBusDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciIoProtocolGuid);
  // An earlier start may have made only the device its remaining path named, so a claim this
  // driver already holds is no failure.
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  // The root ports are reset and addressed together: the start costs the
  // slowest device's enumeration, not the sum of them.
  uint64_t slowestUs = 0;
  for (auto& child : node->children) {
    // Devices without an entry in devices_ get no handle below and so add no time. For 20000 and
    // 50000 microseconds, 50000 are spent.
    if (wanted(*child, remaining) && devices_.find(child.get()) != nullptr) {
      slowestUs = std::max(slowestUs, child->connectUs);
    }
  }
  model().spend(slowestUs);
  for (auto& child : node->children) {
    if (!wanted(*child, remaining)) continue;
    UsbPortDevice* device = devices_.find(child.get());
    if (device == nullptr) continue;
    // The path must be set before the installation, which receives it along with the interfaces.
    child->path = childDevicePath(node->path, child->node);
    const HandleDatabase::ProtocolInterfacePair protocols[] = {
        {&gEfiUsbIoProtocolGuid, device->usb->protocol()},
        {&kDeviceNodeProtocolGuid, child.get()},
    };
    installChildHandle(handles(), &child->handle, child->path, protocols, controller, gEfiPciIoProtocolGuid, handle());
  }
  return EFI_SUCCESS;
}

// The lambda captures the node by value, as a pointer, and looks up the handle slots for each
// child it is asked about. Since wanted needs a null handle, a child can be made again only once
// its slot is cleared.
EFI_STATUS UsbBusDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_DEVICE_ERROR;
  return stopPciFunctionChildren(handles(), controller, handle(), children,
                                 [node](EFI_HANDLE child) { return node->childHandleSlots(child); });
}

}  // namespace qx::host
