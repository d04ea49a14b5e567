#pragma once
// One PCI function: its 256-byte configuration space (vendor, device, class
// codes, header type, subsystem), its location, its attributes and its
// option ROM, served as EFI_PCI_IO_PROTOCOL. Memory and I/O BARs are not
// modelled: those accesses are unsupported.

#include <array>
#include <cstdint>
#include <vector>

#include <uefi/Protocol/PciIo.h>

#include "host/devices/DeviceNode.h"

namespace qx::host {

struct PciLocation {
  uint32_t segment = 0;
  uint8_t bus = 0, device = 0, function = 0;
};

class PciFunction {
 public:
  // The configuration space comes from the node: vendor_id, device_id,
  // class (0xBBSSPP: base class, sub-class, programming interface),
  // revision, subsystem_vendor_id, subsystem_id; a class 0x0604xx node is a
  // PCI-to-PCI bridge (header type 1) whose secondary bus is `secondaryBus`.
  PciFunction(const DeviceNode& node, PciLocation location, uint8_t secondaryBus, std::vector<uint8_t> optionRom);
  PciFunction(const PciFunction&) = delete;
  PciFunction& operator=(const PciFunction&) = delete;

  EFI_PCI_IO_PROTOCOL* protocol() { return &interface_.protocol; }

  // Pci.Read/Pci.Write: EFI_INVALID_PARAMETER for a NULL buffer or an
  // unknown width (fill widths are for writes), EFI_UNSUPPORTED for a range
  // past the 256 bytes. Only the command register takes writes.
  EFI_STATUS configRead(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer) const;
  EFI_STATUS configWrite(EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count, VOID* buffer);
  EFI_STATUS attributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, UINT64 attributes, UINT64* result);

 private:
  struct Interface {
    EFI_PCI_IO_PROTOCOL protocol;
    PciFunction* owner;
  };

  Interface interface_{};
  PciLocation location_;
  std::array<uint8_t, 256> config_{};
  std::vector<uint8_t> optionRom_;
  uint64_t supported_ = 0;
  uint64_t current_ = 0;
};

}  // namespace qx::host
