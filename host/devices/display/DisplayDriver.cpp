/*
 * Connects a display controller's PCI function to its prepared Display and publishes the output as
 * a child handle. supported, start and stop all find the Display through displayOf. A non-null
 * display->output means that the child exists, while the BY_DRIVER opening of PCI I/O means that
 * the controller is claimed; the two can differ, because a start may claim the controller and make
 * no output.
 */
#include "host/devices/display/DisplayDriver.h"

#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

DisplayDriver::DisplayDriver(DisplayControllers& displays)
    : HostDriver("Graphics Output Driver", 0x10, &gEfiPciIoProtocolGuid), displays_(displays) {}

std::pair<DeviceNode*, Display*> DisplayDriver::displayOf(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  // Controllers marked for a late driver are not this driver's to take, even if a Display was made
  // for them.
  if (node == nullptr || node->lateDriver) return {nullptr, nullptr};
  Display* display = displays_.find(node);
  return display != nullptr ? std::pair{node, display} : std::pair<DeviceNode*, Display*>{nullptr, nullptr};
}

EFI_STATUS DisplayDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  Display* display = displayOf(controller).second;
  if (display == nullptr) return EFI_UNSUPPORTED;
  // Started with an end node before: the output may still be asked for.
  return supportedOnPciFunction(handles(), controller, handle(), [display, remaining] {
    return display->output == nullptr && remainingPathWants(remaining, display->outputNode);
  });
}

EFI_STATUS DisplayDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  auto [node, display] = displayOf(controller);
  if (display == nullptr) return EFI_UNSUPPORTED;
  const EFI_STATUS opened = openByDriver(controller, gEfiPciIoProtocolGuid);
  // EFI_ALREADY_STARTED is no failure here: an earlier start whose remaining path asked for no
  // output left the controller open, and this call may add the output.
  if (opened != EFI_SUCCESS && opened != EFI_ALREADY_STARTED) return opened;
  if (display->output != nullptr || !remainingPathWants(remaining, display->outputNode)) return EFI_SUCCESS;

  // The Display outlives stop, so mode and text are reset before a new handle shows them;
  // otherwise the last run's screen would remain.
  display->graphics.setMode(0);
  display->text.reset();
  display->outputPath = childDevicePath(node->path, display->outputNode);
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiGraphicsOutputProtocolGuid, display->graphics.protocol()},
      {&gEfiSimpleTextOutProtocolGuid, display->text.protocol()},
  };
  EFI_STATUS status = installChildHandle(handles(), &display->output, display->outputPath, protocols, controller,
                                         gEfiPciIoProtocolGuid, handle());
  // Only an opening made by this call is closed; one from an earlier start still belongs to that
  // start.
  if (EFI_ERROR(status) && opened == EFI_SUCCESS) {
    // Nothing to show on: give the controller back, as a failed start must.
    closeByDriver(controller, gEfiPciIoProtocolGuid);
  }
  return status;
}

EFI_STATUS DisplayDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  Display* display = displayOf(controller).second;
  if (display == nullptr) return EFI_DEVICE_ERROR;
  return stopPciFunctionChildren(handles(), controller, handle(), children, [display](EFI_HANDLE child) {
    return child == display->output ? std::vector<EFI_HANDLE*>{&display->output} : std::vector<EFI_HANDLE*>{};
  });
}

}  // namespace qx::host
