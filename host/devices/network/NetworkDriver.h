#pragma once
// The driver of a network controller on PCI: started on the controller's PCI
// I/O, it makes a handle for each of its ports (the controller's path and
// MAC(...)) and, below each, a handle per boot file the port offers with
// EFI_LOAD_FILE_PROTOCOL (PXE over IPv4 and IPv6, HTTP boot), and names the
// controller through its component-name protocols.

#include "host/devices/HostDriver.h"
#include "host/devices/network/NetworkPorts.h"

namespace qx::host {

class NetworkDriver final : public HostDriver {
 public:
  explicit NetworkDriver(NetworkPorts& ports);

  // Manages PCI controllers with "network-port" children. A remaining path
  // is honoured down to the port: the port it names gets all its boot files.
  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

  // The controller's "controller_name", else "QX Network Controller", for the
  // controller and every handle this driver made below it.
  std::optional<std::u16string> controllerName(EFI_HANDLE controller, EFI_HANDLE child) override;

 private:
  DeviceNode* controllerNode(EFI_HANDLE controller);
  // Where this driver keeps `handle` among the port and boot-file handles it
  // made below the controller (none when it did not make it).
  std::vector<EFI_HANDLE*> handleSlots(DeviceNode& controller, EFI_HANDLE handle);

  NetworkPorts& ports_;
};

}  // namespace qx::host
