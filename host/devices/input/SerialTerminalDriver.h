#pragma once
// The driver of the serial ports behind a PCI-to-ISA/LPC bridge: started on
// the bridge's PCI I/O, it makes a handle per port, the bridge's path +
// Acpi(PNP0501,uid)/Uart(...)/VenPcAnsi(), carrying the terminal's text output.

#include "host/devices/HostDriver.h"
#include "host/devices/input/SerialTerminals.h"

namespace qx::host {

class SerialTerminalDriver final : public HostDriver {
 public:
  explicit SerialTerminalDriver(SerialTerminals& terminals);

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  DeviceNode* bridgeNode(EFI_HANDLE controller);

  SerialTerminals& terminals_;
};

}  // namespace qx::host
