#include "host/devices/input/SerialTerminalDriver.h"

#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

SerialTerminalDriver::SerialTerminalDriver(SerialTerminals& terminals)
    : HostDriver("Serial Terminal Driver", 0x10), terminals_(terminals) {}

DeviceNode* SerialTerminalDriver::bridgeNode(EFI_HANDLE controller) {
  auto* node = static_cast<DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  if (node == nullptr || node->type != "pci" || node->lateDriver ||
      !handles().hasProtocol(controller, gEfiPciIoProtocolGuid)) {
    return nullptr;
  }
  return node->hasChildOfType({"serial-port"}) ? node : nullptr;
}

EFI_STATUS SerialTerminalDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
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
    if (child->handle == nullptr && child->type == "serial-port" && remainingPathWants(remaining, child->node)) {
      return EFI_SUCCESS;
    }
  }
  return EFI_ALREADY_STARTED;
}

EFI_STATUS SerialTerminalDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = bridgeNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  void* interface = nullptr;
  EFI_STATUS status = handles().openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, handle(), controller,
                                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  for (auto& child : node->children) {
    if (child->handle != nullptr || child->type != "serial-port" || !remainingPathWants(remaining, child->node)) {
      continue;
    }
    SerialTerminal* terminal = terminals_.find(child.get());
    if (terminal == nullptr) continue;
    terminal->text.reset();
    child->path = childDevicePath(node->path, child->node);
    const HandleDatabase::ProtocolInterfacePair protocols[] = {
        {&gEfiSimpleTextOutProtocolGuid, terminal->text.protocol()},
        {&kDeviceNodeProtocolGuid, child.get()},
    };
    model().spend(child->connectUs);
    installChildHandle(handles(), &child->handle, child->path, protocols, controller, gEfiPciIoProtocolGuid, handle());
  }
  return EFI_SUCCESS;
}

EFI_STATUS SerialTerminalDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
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
