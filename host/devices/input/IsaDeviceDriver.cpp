/*
 * Shares the bind, start and stop sequence among drivers of ISA devices, leaving to subclasses
 * what goes on or below the handle. Each entry point first resolves the controller through
 * deviceOf, so a driver touches just the handles of its own device type. A start opens the ISA I/O
 * and then calls attach; a stop calls detach and closes the ISA I/O once no children are named.
 */
#include "host/devices/input/IsaDeviceDriver.h"

#include "host/core/HandleDatabase.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

IsaIo* IsaDeviceDriver::deviceOf(EFI_HANDLE controller) {
  auto* io = static_cast<IsaIo*>(handles().find(controller, kIsaIoProtocolGuid));
  if (io == nullptr || io->device == nullptr || io->device->type != deviceType_) return nullptr;
  return io;
}

EFI_STATUS IsaDeviceDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  IsaIo* io = deviceOf(controller);
  if (io == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = probeByDriver(controller, kIsaIoProtocolGuid);
  // A handle this driver already manages still counts as supported while a child is missing, which
  // lets a later connect reach start again.
  if (status == EFI_ALREADY_STARTED && hasMoreToMake(*io, remaining)) return EFI_SUCCESS;
  return status;
}

EFI_STATUS IsaDeviceDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  IsaIo* io = deviceOf(controller);
  if (io == nullptr) return EFI_UNSUPPORTED;
  // Checked before the open, so this failure leaves nothing to undo.
  if (!ready()) return EFI_DEVICE_ERROR;
  EFI_STATUS status = openByDriver(controller, kIsaIoProtocolGuid);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  const bool first = status == EFI_SUCCESS;
  if (first) model().spend(io->device->connectUs);
  status = attach(controller, *io, remaining, first);
  // Only the start that opened the ISA I/O closes it on failure; a failed repeat start must leave
  // the earlier binding intact.
  if (EFI_ERROR(status) && first) closeByDriver(controller, kIsaIoProtocolGuid);
  return status;
}

EFI_STATUS IsaDeviceDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  IsaIo* io = deviceOf(controller);
  if (io == nullptr) return EFI_DEVICE_ERROR;
  EFI_STATUS status = detach(controller, *io, children);
  // A stop that names children removes just those and keeps the controller bound; a stop without
  // children is the one that releases it.
  if (EFI_ERROR(status) || !children.empty()) return status;
  return closeByDriver(controller, kIsaIoProtocolGuid);
}

}  // namespace qx::host
