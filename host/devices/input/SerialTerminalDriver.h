#pragma once
// The driver of the serial ports behind a PCI-to-ISA/LPC bridge: it makes a
// handle per port, the bridge's path + Acpi(PNP0501,uid)/Uart(...)/VenPcAnsi(),
// carrying the terminal's text output.

#include "host/devices/input/IsaDeviceDriver.h"
#include "host/devices/input/SerialTerminals.h"

namespace qx::host {

class SerialTerminalDriver final : public IsaDeviceDriver {
 public:
  explicit SerialTerminalDriver(SerialTerminals& terminals)
      : IsaDeviceDriver("Serial Terminal Driver", "serial-port"), terminals_(terminals) {}

 private:
  std::vector<HandleDatabase::ProtocolInterfacePair> protocolsOf(DeviceNode& child) override;

  SerialTerminals& terminals_;
};

}  // namespace qx::host
