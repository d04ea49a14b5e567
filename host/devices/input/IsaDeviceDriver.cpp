#include "host/devices/input/IsaDeviceDriver.h"

#include <uefi/Protocol/PciIo.h>

#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

DeviceNode* IsaDeviceDriver::bridgeNode(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  if (node == nullptr || node->lateDriver) return nullptr;
  return node->hasChildOfType({deviceType_.c_str()}) ? node : nullptr;
}

EFI_STATUS IsaDeviceDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  return supportedOnPciFunction(handles(), controller, handle(),
                                [&] { return hasChildToMake(*node, deviceType_, remaining); });
}

EFI_STATUS IsaDeviceDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  if (!ready()) return EFI_DEVICE_ERROR;
  EFI_STATUS status = openByDriver(controller, gEfiPciIoProtocolGuid);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  for (auto& child : node->children) {
    if (!isChildToMake(*child, deviceType_, remaining)) continue;
    std::vector<HandleDatabase::ProtocolInterfacePair> protocols = protocolsOf(*child);
    if (protocols.empty()) continue;
    protocols.push_back({&kDeviceNodeProtocolGuid, child.get()});
    child->path = childDevicePath(node->path, child->node);
    model().spend(child->connectUs);
    installChildHandle(handles(), &child->handle, child->path, protocols, controller, gEfiPciIoProtocolGuid, handle());
  }
  return EFI_SUCCESS;
}

EFI_STATUS IsaDeviceDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_DEVICE_ERROR;
  return stopPciFunctionChildren(handles(), controller, handle(), children, [node](EFI_HANDLE child) {
    return node->childHandleSlots(child);
  });
}

}  // namespace qx::host
