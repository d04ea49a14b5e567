#include "host/devices/display/DisplayDriver.h"

#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

DisplayDriver::DisplayDriver(DisplayControllers& displays)
    : HostDriver("Graphics Output Driver", 0x10), displays_(displays) {}

std::pair<DeviceNode*, Display*> DisplayDriver::displayOf(EFI_HANDLE controller) {
  auto* node = static_cast<DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  if (node == nullptr || node->lateDriver || !handles().hasProtocol(controller, gEfiPciIoProtocolGuid)) {
    return {nullptr, nullptr};
  }
  Display* display = displays_.find(node);
  return display != nullptr ? std::pair{node, display} : std::pair<DeviceNode*, Display*>{nullptr, nullptr};
}

EFI_STATUS DisplayDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  auto [node, display] = displayOf(controller);
  if (display == nullptr) return EFI_UNSUPPORTED;
  void* interface = nullptr;
  EFI_STATUS status = handles().openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, handle(), controller,
                                             EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status == EFI_SUCCESS) {
    handles().closeProtocol(controller, &gEfiPciIoProtocolGuid, handle(), controller);
    return EFI_SUCCESS;
  }
  if (status != EFI_ALREADY_STARTED) return status;
  // Started with an end node before: the output may still be asked for.
  return display->output == nullptr && remainingPathWants(remaining, display->outputNode) ? EFI_SUCCESS
                                                                                          : EFI_ALREADY_STARTED;
}

EFI_STATUS DisplayDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  auto [node, display] = displayOf(controller);
  if (display == nullptr) return EFI_UNSUPPORTED;
  void* interface = nullptr;
  const EFI_STATUS opened = handles().openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, handle(),
                                                  controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (opened != EFI_SUCCESS && opened != EFI_ALREADY_STARTED) return opened;
  if (display->output != nullptr || !remainingPathWants(remaining, display->outputNode)) return EFI_SUCCESS;

  display->graphics.setMode(0);
  display->text.reset();
  display->outputPath = childDevicePath(node->path, display->outputNode);
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiGraphicsOutputProtocolGuid, display->graphics.protocol()},
      {&gEfiSimpleTextOutProtocolGuid, display->text.protocol()},
  };
  EFI_STATUS status = installChildHandle(handles(), &display->output, display->outputPath, protocols, controller,
                                         gEfiPciIoProtocolGuid, handle());
  if (EFI_ERROR(status) && opened == EFI_SUCCESS) {
    // Nothing to show on: give the controller back, as a failed start must.
    handles().closeProtocol(controller, &gEfiPciIoProtocolGuid, handle(), controller);
  }
  return status;
}

EFI_STATUS DisplayDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  auto [node, display] = displayOf(controller);
  if (display == nullptr) return EFI_DEVICE_ERROR;
  if (children.empty()) return handles().closeProtocol(controller, &gEfiPciIoProtocolGuid, handle(), controller);
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE child : children) {
    if (child != display->output) continue;
    if (EFI_ERROR(removeChildHandle(handles(), child, controller, gEfiPciIoProtocolGuid, handle()))) {
      result = EFI_DEVICE_ERROR;
    } else {
      display->output = nullptr;
    }
  }
  return result;
}

}  // namespace qx::host
