/*
 * Makes one child handle per serial port, carrying the terminal's text output and the port's
 * device node. The port's own handle field records whether the child exists: attach fills it
 * through installChildHandle, detach clears it, and hasMoreToMake reads it to decide if another
 * start has work.
 */
#include "host/devices/input/SerialTerminalDriver.h"

#include <uefi/Protocol/SimpleTextOut.h>

#include "host/common/LittleEndian.h"
#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DeviceNode.h"

namespace qx::host {

namespace {

// The port's nodes after its ACPI node: what this driver makes.
std::span<const uint8_t> terminalNodes(const DeviceNode& port) {
  // A device path node stores its length as 16 bits little-endian at offset 2. With an ACPI node
  // of 12 bytes, the result starts at byte 12, the UART node. Data shorter than a 4-byte header
  // gives an empty span, and the min keeps a too-large length inside the data.
  const size_t acpiLength = port.node.size() >= 4 ? readLe16(port.node.data() + 2) : port.node.size();
  return std::span<const uint8_t>(port.node).subspan(std::min(acpiLength, port.node.size()));
}

}  // namespace

bool SerialTerminalDriver::hasMoreToMake(const IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining) {
  return io.device->handle == nullptr && remainingPathWants(remaining, terminalNodes(*io.device));
}

EFI_STATUS SerialTerminalDriver::attach(EFI_HANDLE controller, IsaIo& io, const EFI_DEVICE_PATH_PROTOCOL* remaining,
                                        bool) {
  DeviceNode& port = *io.device;
  SerialTerminal* terminal = terminals_.find(&port);
  // Nothing to make is still success, and the ISA I/O stays open for a later start whose remaining
  // path asks for the terminal.
  if (terminal == nullptr || !hasMoreToMake(io, remaining)) return EFI_SUCCESS;
  auto* isaPath = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(controller, gEfiDevicePathProtocolGuid));
  auto parentPath = isaPath ? copyDevicePath(isaPath, HandleDatabase::kMaxDevicePathBytes) : std::nullopt;
  if (!parentPath) return EFI_DEVICE_ERROR;
  terminal->text.reset();
  port.path = childDevicePath(*parentPath, terminalNodes(port));
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiSimpleTextOutProtocolGuid, terminal->text.protocol()},
      {&kDeviceNodeProtocolGuid, &port},
  };
  return installChildHandle(handles(), &port.handle, port.path, protocols, controller, kIsaIoProtocolGuid, handle());
}

EFI_STATUS SerialTerminalDriver::detach(EFI_HANDLE controller, IsaIo& io, std::span<const EFI_HANDLE> children) {
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE child : children) {
    // Handles other than this port's child are skipped without an error.
    if (child != io.device->handle) continue;
    if (EFI_ERROR(removeChildHandle(handles(), child, controller, kIsaIoProtocolGuid, handle()))) {
      // The handle is kept when removal fails, so the child still counts as existing; the loop
      // goes on with the rest.
      result = EFI_DEVICE_ERROR;
    } else {
      io.device->handle = nullptr;
    }
  }
  return result;
}

}  // namespace qx::host
