#include "host/devices/input/IsaDeviceDriver.h"

#include <uefi/Protocol/PciIo.h>

#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

DeviceNode* IsaDeviceDriver::bridgeNode(EFI_HANDLE controller) {
  auto* node = static_cast<DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  if (node == nullptr || node->type != "pci" || node->lateDriver ||
      !handles().hasProtocol(controller, gEfiPciIoProtocolGuid)) {
    return nullptr;
  }
  return node->hasChildOfType({deviceType_.c_str()}) ? node : nullptr;
}

EFI_STATUS IsaDeviceDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  void* interface = nullptr;
  EFI_STATUS status = handles().openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, handle(), controller,
                                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status == EFI_SUCCESS) {
    handles().closeProtocol(controller, &gEfiPciIoProtocolGuid, handle(), controller);
    return EFI_SUCCESS;
  }
  if (status != EFI_ALREADY_STARTED) return status;
  for (auto& child : node->children) {
    if (child->handle == nullptr && child->type == deviceType_ && remainingPathWants(remaining, child->node)) {
      return EFI_SUCCESS;
    }
  }
  return EFI_ALREADY_STARTED;
}

EFI_STATUS IsaDeviceDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  if (!ready()) return EFI_DEVICE_ERROR;
  void* interface = nullptr;
  EFI_STATUS status = handles().openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, handle(), controller,
                                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  for (auto& child : node->children) {
    if (child->handle != nullptr || child->type != deviceType_ || !remainingPathWants(remaining, child->node)) {
      continue;
    }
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
  if (children.empty()) return handles().closeProtocol(controller, &gEfiPciIoProtocolGuid, handle(), controller);
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE childHandle : children) {
    for (auto& child : node->children) {
      if (child->handle != childHandle) continue;
      if (EFI_ERROR(removeChildHandle(handles(), childHandle, controller, gEfiPciIoProtocolGuid, handle()))) {
        result = EFI_DEVICE_ERROR;
      } else {
        child->handle = nullptr;
      }
    }
  }
  return result;
}

}  // namespace qx::host
