#pragma once
// The ISA I/O of one device behind a PCI-to-ISA/LPC bridge: what the ISA bus
// driver puts on each ISA device's handle and the device's driver opens
// BY_DRIVER. It names the device (its ACPI identity and the I/O ports it
// decodes); the simulated devices need no port cycles of their own.

#include <cstdint>

#include <uefi/Base.h>

namespace qx::host {

struct DeviceNode;

inline constexpr EFI_GUID kIsaIoProtocolGuid = {
    0x2E6F4B19, 0x8A7C, 0x4D53, {0xB1, 0x0E, 0x57, 0xC9, 0x3A, 0x64, 0xD2, 0x8F}};

struct IsaIo {
  DeviceNode* device = nullptr;  // the description's entry
  uint32_t pnpId = 0;            // EISA PNP ID (PNP0303, PNP0501)
  uint32_t uid = 0;
  uint16_t ioBase = 0;  // the legacy ports the bridge decodes for it
  uint16_t ioLength = 0;
};

}  // namespace qx::host
