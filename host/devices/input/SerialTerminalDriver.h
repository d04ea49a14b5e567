#pragma once
// The driver of the serial ports: it binds a port's ISA handle, the
// bridge's path + Acpi(PNP0501,uid), and makes below it the UART and the
// PC-ANSI terminal on it as one device, + Uart(...)/VenPcAnsi(), carrying
// the terminal's text output, opened BY_CHILD_CONTROLLER on the ISA I/O.

#include "host/devices/input/IsaDeviceDriver.h"
#include "host/devices/input/SerialTerminals.h"

namespace qx::host {

class SerialTerminalDriver final : public IsaDeviceDriver {
 public:
  explicit SerialTerminalDriver(SerialTerminals& terminals)
      : IsaDeviceDriver("Serial Terminal Driver", "serial-port"), terminals_(terminals) {}

 private:
  EFI_STATUS attach(EFI_HANDLE controller, IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining, bool first) override;
  EFI_STATUS detach(EFI_HANDLE controller, IsaIo& io, std::span<const EFI_HANDLE> children) override;
  bool hasMoreToMake(const IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining) override;

  SerialTerminals& terminals_;
};

}  // namespace qx::host
