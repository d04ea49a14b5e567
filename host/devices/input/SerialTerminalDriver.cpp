#include "host/devices/input/SerialTerminalDriver.h"

#include <uefi/Protocol/SimpleTextOut.h>

namespace qx::host {

std::vector<HandleDatabase::ProtocolInterfacePair> SerialTerminalDriver::protocolsOf(DeviceNode& child) {
  SerialTerminal* terminal = terminals_.find(&child);
  if (terminal == nullptr) return {};
  terminal->text.reset();
  return {{&gEfiSimpleTextOutProtocolGuid, terminal->text.protocol()}};
}

}  // namespace qx::host
