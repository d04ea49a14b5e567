// The EFI_BOOT_SERVICES table of one power-on: an EFIAPI thunk for every
// member, each forwarding to the service of the running Firmware that
// implements it (pool, events, handle database, images, the firmware itself).
#pragma once

#include <uefi/BootServices.h>

namespace qx::host {

class BootServicesTable {
 public:
  // How long a list InstallMultipleProtocolInterfaces and its uninstall
  // counterpart read before they give up on finding the terminating NULL.
  static constexpr size_t kMaxProtocolPairs = 256;
  // Descriptors GetMemoryMap writes are this far apart, more than their
  // size, as callers must step by DescriptorSize.
  static constexpr UINTN kMemoryDescriptorStride = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;

  BootServicesTable();
  BootServicesTable(const BootServicesTable&) = delete;
  BootServicesTable& operator=(const BootServicesTable&) = delete;

  EFI_BOOT_SERVICES* table() { return &table_; }

 private:
  EFI_BOOT_SERVICES table_;
};

}  // namespace qx::host
