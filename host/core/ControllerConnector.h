// What ConnectController and DisconnectController reach once the firmware has
// checked their handles: the driver model of the machine. A machine without
// drivers to bind has nothing to connect; the devices plug a real one in.
#pragma once

#include <uefi/BootServices.h>

namespace qx::host {

class ControllerConnector {
 public:
  virtual ~ControllerConnector() = default;

  // ConnectController for a valid controller handle. EFI_SUCCESS when at
  // least one driver was started on it; when none was, EFI_OUT_OF_RESOURCES
  // or EFI_DEVICE_ERROR if a driver's Start failed so (the controller is
  // there but could not be started), otherwise EFI_NOT_FOUND.
  virtual EFI_STATUS connect(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                             EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, bool recursive) = 0;

  // DisconnectController for valid handles. EFI_SUCCESS also when no driver
  // was managing the controller.
  virtual EFI_STATUS disconnect(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) = 0;
};

// The connector of a machine with no drivers.
class NoDriverConnector final : public ControllerConnector {
 public:
  EFI_STATUS connect(EFI_HANDLE, EFI_HANDLE*, EFI_DEVICE_PATH_PROTOCOL*, bool) override { return EFI_NOT_FOUND; }
  EFI_STATUS disconnect(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) override { return EFI_SUCCESS; }
};

}  // namespace qx::host
